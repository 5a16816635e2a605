// Recordings: everything that reaches the emulated PC from outside, each
// input at the virtual moment the host delivered it, in the key-script
// format, after header lines that fix everything else a run depends on.
// Replayed (--keys), the run is the same to the pixel and the tone; check
// lines every second of emulated time catch a replay that goes otherwise.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/replay/script.h"
#include "shell/platform/machine.h"

namespace host {

// Emulated time between two check lines.
inline constexpr std::uint64_t check_every_ns = 1'000'000'000;

// Fixes the run's clock in o (clock_epoch and time_of_day) when no option
// or header did: now, in local time.
void fix_clock(Options& o);

// Takes a script's header lines into o, and removes them from events. A
// setting that an option also gives must agree with it; else false, with
// error naming the line. A recording of another version is only warned of.
bool apply_settings(std::vector<ScriptEvent>& events, Options& o, std::string& error);

class Recorder : public pc::InputWatcher {
public:
    // Writes the header at once; throws std::runtime_error when the file
    // cannot be written. o must have its clock fixed. The header's first
    // line names the file as name, path when empty; notes (whole comment
    // lines) follow the settings.
    Recorder(const std::string& path, const Options& o, pc::Machine& m, const std::string& name = {},
             const std::string& notes = {});
    ~Recorder() override;
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    // Called by the host whenever it looks up from the program: a check
    // line when one is due, here and in also.
    void look_up(pc::Machine& m);
    // Another recording of the same run, which the host does not know of
    // (the run's journal beside a --record).
    Recorder* also = nullptr;
    // A resume's journal again: its check lines, by moment, taken as they
    // stand where the screen's change count agrees (the replay holds them
    // to the run, hashing now and then).
    void vouch_for(const std::vector<ScriptEvent>& events);
    // The run has ended at the machine's present moment. Stopped from
    // outside (a closed window, a signal, --max-time, a script's end), the
    // recording ends there with a check and an end line; a program that
    // quit by itself needs neither. False when the file could not be
    // written, with error set.
    bool finish(pc::Machine& m, bool stopped_from_outside, std::string& error);
    // The recording as finish(m, true) would end it now, while it goes on
    // undisturbed: what it holds so far, then a check and an end line at
    // the machine's present moment. After finish(), what it ended with.
    std::string text_now(pc::Machine& m) const;

    void typed(std::uint64_t t_ns, std::uint16_t word) override;
    void held(std::uint64_t t_ns, std::uint16_t word) override;
    void mouse_moved(std::uint64_t t_ns, int dx, int dy) override;
    void mouse_held(std::uint64_t t_ns, unsigned buttons) override;

private:
    void write(const std::string& text);
    void line(std::uint64_t t_ns, const std::string& event);
    std::string check_line(pc::Machine& m) const;
    std::map<std::uint64_t, std::pair<std::uint64_t, std::uint64_t>> vouched_;  // moment: count, hash
    void check(pc::Machine& m);
    void flush_motion();
    std::string motion(int dx, int dy) const;

    pc::Machine& m_;
    std::string path_;
    std::FILE* f_ = nullptr;
    std::string text_;  // all that went into the file, for text_now()
    bool finished_ = false;
    bool failed_ = false;
    int error_ = 0;
    std::uint64_t next_check_ = check_every_ns;
    std::uint64_t checked_at_ = pc::never;
    unsigned buttons_ = 0;
    // Motion between two reads of the driver's counters is one motion.
    bool moving_ = false;
    std::uint64_t moved_at_ = 0, polls_then_ = 0;
    int dx_ = 0, dy_ = 0;
};

}  // namespace host
