/*
 * Feeds a list of script events into the machine and holds the run to its check lines. run_due()
 * takes timed lines and untimed mouse lines, run_on_wait() the untimed ones; both go through the
 * events in order and hand each to fire(), which drives the machine, writes a picture or compares
 * a hash. The latest hash sits in one record shared by the whole program, so that a player and a
 * Recorder at the same moment hash once. A mismatch throws pc::Halt, while a failed picture is
 * only reported and remembered.
 */
#include "host/replay/playback.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/output/png.h"
#include "host/say.h"
#include "shell/platform/machine.h"

namespace host {

namespace {

// What the run has taken in, hashed ahead of the pixels.
std::vector<std::uint64_t> taken_in(pc::Machine& m) {
    // The order and the number of these values are part of the hash: changing either makes the
    // check lines of existing recordings fail.
    const auto s = m.screen();
    return {static_cast<std::uint64_t>(s.width), static_cast<std::uint64_t>(s.height), m.keys_read, m.last_read_ns,
            m.mouse.polls, m.rand_state, m.heap_in_use, m.speaker_divisor()};
}

bool is_png_file(const std::string& path) {
    static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // O_NONBLOCK keeps the open from hanging on a FIFO with no writer, and O_NOFOLLOW makes it
    // fail on a link, which so counts as no PNG.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    unsigned char head[8];
    const bool png = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::read(fd, head, 8) == 8 &&
                     std::memcmp(head, signature, 8) == 0;
    ::close(fd);
    return png;
}

// FNV-1a over what the run took in, then the pixels.
std::uint64_t hash_of(pc::Machine& m, const std::vector<std::uint64_t>& taken) {
    const auto s = m.screen();
    std::uint64_t h = 0xcbf29ce484222325ULL;
    auto mix = [&h](std::uint8_t b) { h = (h ^ b) * 0x100000001b3ULL; };
    // Each value goes in as eight bytes, lowest first, so the hash does not depend on the byte
    // order of the host.
    for (std::uint64_t v : taken)
        for (int k = 0; k < 8; ++k) mix(static_cast<std::uint8_t>(v >> (8 * k)));
    const std::size_t n = static_cast<std::size_t>(s.width) * s.height;
    for (std::size_t i = 0; i < n; ++i) mix(s.pixels[i]);
    return h;
}

}  // namespace

std::uint64_t run_hash(pc::Machine& m) { return hash_of(m, taken_in(m)); }

namespace {

// The last hash, and the run it was taken of.
struct Hashed {
    const pc::Machine* machine = nullptr;
    std::uint64_t generation = 0;
    std::vector<std::uint64_t> taken;
    std::uint64_t hash = 0;
} hashed;

bool same_run(pc::Machine& m, const std::vector<std::uint64_t>& taken) {
    // The change count stands in for the pixels, so a match costs no pass over the screen.
    return hashed.machine == &m && hashed.generation == m.screen_generation() && hashed.taken == taken;
}

}  // namespace

std::uint64_t run_hash_now(pc::Machine& m) {
    std::vector<std::uint64_t> taken = taken_in(m);
    if (!same_run(m, taken)) hashed = {&m, m.screen_generation(), taken, hash_of(m, taken)};
    return hashed.hash;
}

bool bare_shot_name(const std::string& name) {
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos;
}

bool write_shot(pc::Machine& m, const std::string& dir, const std::string& name, std::string& error) {
    if (!bare_shot_name(name)) {
        error = "shot " + name + ": not a bare file name";
        return false;
    }
    const std::string path = dir == "." ? name : (dir.back() == '/' ? dir : dir + "/") + name;
    // A FIFO takes the picture in place and replaces nothing; what is
    // there otherwise must be a picture this could have written.
    struct stat st {};
    // lstat looks at a link itself, not at what it points to, so a link gets as far as
    // is_png_file() and is refused there.
    if (::lstat(path.c_str(), &st) == 0 && !S_ISFIFO(st.st_mode) && !is_png_file(path)) {
        error = path + ": refused: it is there already and is not a PNG file";
        return false;
    }
    const auto s = m.screen();
    return write_png(path, s.width, s.height, s.pixels, &error);
}

ScriptPlayer::ScriptPlayer(std::vector<ScriptEvent> events, std::string name, std::string shots_dir)
    : events_(std::move(events)), name_(std::move(name)), shots_dir_(std::move(shots_dir)) {
    // The settings must go before last_check_ is worked out, since erasing them shifts the
    // indexes.
    std::erase_if(events_, [](const ScriptEvent& ev) { return ev.kind == ScriptEvent::Kind::setting; });
    for (std::size_t i = 0; i < events_.size(); ++i)
        if (events_[i].kind == ScriptEvent::Kind::check) last_check_ = i;
}

std::uint64_t ScriptPlayer::when(const ScriptEvent& ev) const {
    // An 'after' line counts from the moment the line before it really fired: if that was at 2 s,
    // 'after 0.5' is due at 2.5 s.
    return ev.when == ScriptEvent::When::at ? ev.ns : last_moment_ + ev.ns;
}

std::uint64_t ScriptPlayer::next_moment() const {
    if (done() || events_[next_].when == ScriptEvent::When::on_wait) return pc::never;
    return when(events_[next_]);
}

std::uint64_t ScriptPlayer::run_due(pc::Machine& m) {
    // Lines run in order: a timed line waits for the lines before it.
    while (!done()) {
        if (before_line) before_line(m);
        const ScriptEvent& ev = events_[next_];
        if (ev.when == ScriptEvent::When::on_wait && ev.kind != ScriptEvent::Kind::mouse) break;
        // An untimed mouse line takes the moment of the last fired line, which is not later than
        // now, so it is due at once.
        const std::uint64_t at = ev.when == ScriptEvent::When::on_wait ? last_moment_ : when(ev);
        if (at > m.now_ns()) return at;
        // Stepped on first, so that on_fire, called from fire(), finds this line already behind it
        // in done() and next_moment().
        ++next_;
        fire(m, ev);
    }
    return pc::never;
}

bool ScriptPlayer::run_on_wait(pc::Machine& m) {
    if (done() || events_[next_].when != ScriptEvent::When::on_wait) return false;
    if (before_line) before_line(m);
    fire(m, events_[next_++]);
    return true;
}

void ScriptPlayer::fire(pc::Machine& m, const ScriptEvent& ev) {
    last_moment_ = m.now_ns();
    switch (ev.kind) {
    case ScriptEvent::Kind::key:
        for (auto w : ev.keys) m.type_key(w);
        break;
    case ScriptEvent::Kind::down:
        m.hold_key(ev.keys.front());
        break;
    case ScriptEvent::Kind::up:
        m.hold_key(0);
        break;
    case ScriptEvent::Kind::mouse:
        m.mouse_motion(ev.dx, ev.dy);
        m.mouse_buttons(ev.buttons);
        break;
    case ScriptEvent::Kind::shot: {
        std::string err;
        if (!write_shot(m, shots_dir_, ev.file, err)) {
            say(name_ + ", line " + std::to_string(ev.line) + ": " + err);
            failed_ = true;
        }
        break;
    }
    case ScriptEvent::Kind::check: {
        const std::uint64_t count = m.screen_generation();
        const bool last = &ev == &events_[last_check_];
        std::uint64_t hash = ev.hash;
        if (count == ev.count) {
            // With hash_every_ at 0, each check line whose count agrees is hashed. At 60 s, a line
            // at 59 s is taken as it stands, one at 60 s is hashed, and the next hashing waits for
            // 120 s or the last check line.
            if (!hash_every_ || last || m.now_ns() >= hashed_at_ + hash_every_) {
                hash = run_hash_now(m);
                hashed_at_ = m.now_ns();
            } else {
                // Taken on trust for now: a recording of this run at this
                // moment writes what the journal holds.
                std::vector<std::uint64_t> taken = taken_in(m);
                // Keeping the journal's hash as the latest one lets a Recorder that calls
                // run_hash_now() at this moment write it without a pass over the pixels.
                if (!same_run(m, taken)) hashed = {&m, count, std::move(taken), ev.hash};
            }
        }
        if (count != ev.count || hash != ev.hash) {
            sayf("the replay went another way at %s s of emulated time (%s, line %d): "
                 "the run is not the recorded one (screen changes %" PRIu64 ", hash %016" PRIx64
                 "; recorded %" PRIu64 ", %016" PRIx64 ")",
                 script_seconds(m.now_ns()).c_str(), name_.c_str(), ev.line, count, hash, ev.count, ev.hash);
            // Leaves fire() at once, so on_fire is not called for a line that failed its check.
            throw pc::Halt{diverged_status};
        }
        break;
    }
    case ScriptEvent::Kind::end:
        ended_ = true;
        break;
    case ScriptEvent::Kind::setting:
        break;
    }
    if (on_fire) on_fire(m);
}

}  // namespace host
