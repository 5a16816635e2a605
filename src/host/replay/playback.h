// Plays a key script or a recording into the emulated PC: timed lines at
// their moments, the others when the program next waits for a key. The
// headless runner and the window share it, so a recording replays the same
// in both.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "host/replay/script.h"

namespace pc {
class Machine;
}

namespace host {

// The exit status of a replay whose screen is not the one its recording
// saw at a check line.
inline constexpr int diverged_status = 4;

// The run as a check line holds it: FNV-1a over the screen (its size and
// pixels) and what the program has taken in so far (the keys it read and
// when, its mouse reads, its random generator, its heap, the speaker), so
// that a key read a moment late shows at the next check, not only once the
// screen shows it.
std::uint64_t run_hash(pc::Machine& m);

// The same, hashed again only when the run has changed since the last
// call: a replay's check line and a recording's at one moment hash once.
std::uint64_t run_hash_now(pc::Machine& m);

// Whether a shot line's name is a bare file name: no folder part, no
// leading dot (so neither "." nor ".."), not empty. A script or recording
// may come from anyone; it must not choose where the program writes.
bool bare_shot_name(const std::string& name);

// Writes the screen as PNG `name` into folder dir, unless something other
// than a PNG file or a FIFO is there already (another file, a link, a
// folder, a device): a recording must never replace what is not its own
// picture. On failure returns false with error naming the file.
bool write_shot(pc::Machine& m, const std::string& dir, const std::string& name, std::string& error);

class ScriptPlayer {
public:
    // name is the script's file, for messages; shots_dir is where its shot
    // lines write.
    ScriptPlayer(std::vector<ScriptEvent> events, std::string name, std::string shots_dir = ".");

    // Fires the lines that are due now (timed lines whose moment has come,
    // untimed mouse lines) and returns the moment of the next timed line,
    // or pc::never when the next line waits for a key or nothing is left.
    std::uint64_t run_due(pc::Machine& m);
    // The program waits for a key: fires the next line if it is an untimed
    // one and returns true; false when the next is timed or none is left.
    bool run_on_wait(pc::Machine& m);
    // The moment of the next timed line; pc::never if there is none next.
    std::uint64_t next_moment() const;

    bool done() const { return ended_ || next_ >= events_.size(); }
    bool ended() const { return ended_; }  // the end line was reached
    bool failed() const { return failed_; }  // a shot could not be written
    std::uint64_t last_moment() const { return last_moment_; }
    // A resume replays a journal it wrote itself: check lines are held to
    // the screen's change count at every line but hashed only this often
    // and at the last one. What the run took in is in the hash, so a replay
    // that went another way anywhere shows at the next hashed one.
    void hash_every(std::uint64_t ns) { hash_every_ = ns; }
    // Called after every line fired.
    std::function<void(pc::Machine&)> on_fire;
    // Called before every line, due or not: the host ends the run there
    // (pc::Halt) when it must end, however many lines share one moment.
    std::function<void(pc::Machine&)> before_line;

private:
    std::uint64_t when(const ScriptEvent& ev) const;
    void fire(pc::Machine& m, const ScriptEvent& ev);

    std::vector<ScriptEvent> events_;
    std::string name_;
    std::string shots_dir_;
    // The last check's hash and what it was taken of, for a run of check
    // lines at one moment: the pixels are hashed again only once the
    // screen has changed.
    std::size_t next_ = 0;
    std::size_t last_check_ = 0;
    std::uint64_t hash_every_ = 0, hashed_at_ = 0;
    std::uint64_t last_moment_ = 0;
    bool ended_ = false;
    bool failed_ = false;
};

}  // namespace host
