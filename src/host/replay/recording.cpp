/*
 * Turns what reaches the machine from outside into script lines, and takes the header of such a
 * script back into the options. A Recorder writes its header, then registers with the machine,
 * whose calls to typed(), held(), mouse_moved() and mouse_held() become lines stamped with their
 * moment. Mouse motion is held back and summed, so whatever writes another line has to call
 * flush_motion() first, or the lines would run backwards in time. look_up() adds the check lines,
 * finish() closes the recording, and text_now() builds the same ending on a copy.
 */
#include "host/replay/recording.h"

#include "host/say.h"

#include <cerrno>
#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <stdexcept>

#include "host/replay/playback.h"

namespace host {

namespace {

std::string clock_text(int seconds_of_day) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", seconds_of_day / 3600, seconds_of_day / 60 % 60,
                  seconds_of_day % 60);
    return buf;
}

}  // namespace

// Belongs after apply_settings(): filling in the present time first would make a header's clock
// look like a disagreement with --time. A clock that is already set is left alone, so a second
// call changes nothing.
void fix_clock(Options& o) {
    if (o.clock_epoch) return;
    if (o.time_of_day) {
        // A time of day alone is put on one fixed day, so the same --time gives the same calendar
        // second in each run.
        o.clock_epoch = fixed_day_epoch + *o.time_of_day;
        return;
    }
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    o.clock_epoch = now;
    o.time_of_day = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The events must come from parse_script(), which has checked the values against the same ranges:
// that is why the words are indexed and the parse results ignored here. On a disagreement o keeps
// what earlier lines gave it, and events still holds its settings.
bool apply_settings(std::vector<ScriptEvent>& events, Options& o, std::string& error) {
    for (const ScriptEvent& ev : events) {
        if (ev.kind != ScriptEvent::Kind::setting) continue;
        const std::string& name = ev.file;
        const std::vector<std::string>& v = ev.values;
        auto disagree = [&](const std::string& option) {
            std::string value;
            for (const auto& w : v) value += " " + w;
            error = o.keys_file + ", line " + std::to_string(ev.line) + ": the run's '" + name + value +
                    "' disagrees with " + option;
            return false;
        };
        long long n = 0;
        if (name == "version") {
            if (v[0] != BUDKEEP_VERSION)
                sayf("%s was recorded by budkeep %s, this is %s: it may go another way", o.keys_file.c_str(),
                     v[0].c_str(), BUDKEEP_VERSION);
        } else if (name == "seed") {
            parse_int(v[0].c_str(), 0, 0xFFFFFFFFLL, n);
            const auto seed = static_cast<std::uint32_t>(n);
            if (o.seed && *o.seed != seed) return disagree("--seed " + std::to_string(*o.seed));
            o.seed = seed;
        } else if (name == "clock") {
            int day = 0;
            parse_int(v[0].c_str(), 0, 1LL << 40, n);
            parse_time(v[1].c_str(), day);
            // --time runs on the fixed day, so a header with the same time of day on another day
            // disagrees with it too.
            if (o.time_of_day && (*o.time_of_day != day || n != fixed_day_epoch + day))
                return disagree("--time " + clock_text(*o.time_of_day));
            o.clock_epoch = n;
            o.time_of_day = day;
        } else if (name == "video") {
            pc::Video mode = pc::Video::vga;
            parse_video(v[0].c_str(), mode);
            if (o.video_given && o.video != mode) return disagree(std::string("--video ") + video_name(o.video));
            o.video = mode;
        } else if (name == "mouse") {
            const bool on = v[0] == "on";
            if (o.mouse_given && o.mouse != on) return disagree("--no-mouse");
            o.mouse = on;
        } else if (name == "speed") {
            parse_int(v[0].c_str(), 1, max_speed_percent, n);
            if (o.speed_given && o.speed_percent != n) return disagree("--speed " + std::to_string(o.speed_percent));
            o.speed_percent = static_cast<int>(n);
        } else if (name == "heap") {
            parse_int(v[0].c_str(), 0, 1LL << 30, n);
            if (o.heap_given && o.heap_bytes != static_cast<std::size_t>(n))
                return disagree("--heap " + std::to_string(o.heap_bytes));
            o.heap_bytes = static_cast<std::size_t>(n);
        }
    }
    std::erase_if(events, [](const ScriptEvent& ev) { return ev.kind == ScriptEvent::Kind::setting; });
    return true;
}

Recorder::Recorder(const std::string& path, const Options& o, pc::Machine& m, const std::string& name,
                   const std::string& notes)
    : m_(m), path_(path) {
    // Written in place as the run goes, so that whatever ends it, the
    // recording holds everything up to that moment.
    f_ = std::fopen(path.c_str(), "w");
    if (!f_) throw std::runtime_error("cannot write the recording " + path + ": " + std::strerror(errno));
    // Line buffering hands each finished line to the system at once, so a killed program does not
    // lose it. It has to be set before the first write.
    std::setvbuf(f_, nullptr, _IOLBF, 0);
    char buf[64];
    std::string head = "# budkeep recording: budkeep --keys " + (name.empty() ? path : name) +
                       " replays it (--headless: as fast as it goes)\n";
    head += "version " BUDKEEP_VERSION "\n";
    std::snprintf(buf, sizeof buf, "clock %" PRId64 " %s\n", static_cast<std::int64_t>(o.clock_epoch.value_or(0)),
                  clock_text(o.time_of_day.value_or(0)).c_str());
    head += buf;
    if (o.seed) head += "seed " + std::to_string(*o.seed) + "\n";
    head += std::string("video ") + video_name(o.video) + "\nmouse " + (o.mouse ? "on" : "off") + "\nspeed " +
            std::to_string(o.speed_percent) + "\nheap " + std::to_string(o.heap_bytes) + "\n";
    write(head + notes);
    // Registered last, so that no input can land ahead of the header.
    m.watch_input(this);
}

Recorder::~Recorder() {
    // The machine must outlive the recorder: it is used here even after finish().
    m_.unwatch_input(this);
    if (f_) std::fclose(f_);
}

void Recorder::write(const std::string& text) {
    if (finished_) return;
    // text_ goes on growing after a write error, so text_now() stays whole. The first error is the
    // one kept.
    text_ += text;
    if (!f_ || failed_) return;
    if (std::fputs(text.c_str(), f_) < 0 || std::ferror(f_)) {
        failed_ = true;
        error_ = errno;
    }
}

void Recorder::line(std::uint64_t t_ns, const std::string& event) {
    write("at " + script_seconds(t_ns) + " " + event + "\n");
}

std::string Recorder::motion(int dx, int dy) const {
    std::string s = "mouse " + std::to_string(dx) + " " + std::to_string(dy);
    if (buttons_ & 1) s += " left";
    if (buttons_ & 2) s += " right";
    if (buttons_ & 4) s += " middle";
    return s;
}

void Recorder::flush_motion() {
    if (!moving_) return;
    moving_ = false;
    line(moved_at_, motion(dx_, dy_));
}

void Recorder::vouch_for(const std::vector<ScriptEvent>& events) {
    for (const ScriptEvent& ev : events)
        if (ev.kind == ScriptEvent::Kind::check && ev.when == ScriptEvent::When::at) vouched_[ev.ns] = {ev.count, ev.hash};
}

std::string Recorder::check_line(pc::Machine& m) const {
    char buf[64];
    std::uint64_t hash = 0;
    const auto v = vouched_.find(m.now_ns());
    if (v != vouched_.end() && v->second.first == m.screen_generation())
        hash = v->second.second;
    else
        hash = run_hash_now(m);
    std::snprintf(buf, sizeof buf, "check %" PRIu64 " %016" PRIx64, m.screen_generation(), hash);
    return buf;
}

void Recorder::check(pc::Machine& m) {
    flush_motion();
    line(m.now_ns(), check_line(m));
    checked_at_ = m.now_ns();
}

void Recorder::look_up(pc::Machine& m) {
    if (also) also->look_up(m);
    // Through a journal's replay its checks stay where they were, whichever
    // host wrote it and whichever replays it.
    if (!vouched_.empty() && m.now_ns() <= vouched_.rbegin()->first) {
        // The host may look up more than once at one moment; checked_at_ keeps the line from being
        // written twice.
        if (vouched_.count(m.now_ns()) && checked_at_ != m.now_ns()) check(m);
        // Kept ahead of the present moment, so that the plain one-second checks take over after
        // the last vouched one: from 61.2 s the next is due at 62 s.
        next_check_ = (m.now_ns() / check_every_ns + 1) * check_every_ns;
        return;
    }
    if (m.now_ns() < next_check_) return;
    check(m);
    // The next whole second, not one second from now: a check at 2.3 s is followed by one due at 3
    // s, and a long gap gets a single check rather than one for each second missed.
    next_check_ = (m.now_ns() / check_every_ns + 1) * check_every_ns;
}

bool Recorder::finish(pc::Machine& m, bool stopped_from_outside, std::string& error) {
    flush_motion();
    if (stopped_from_outside) {
        if (checked_at_ != m.now_ns()) check(m);
        line(m.now_ns(), "end");
    }
    m.unwatch_input(this);
    finished_ = true;
    // Closing writes out what is still buffered, so an error may show only here. An earlier one is
    // not overwritten.
    if (f_ && std::fclose(f_) != 0 && !failed_) failed_ = true, error_ = errno;
    f_ = nullptr;
    if (failed_) error = "cannot write the recording " + path_ + ": " + std::strerror(error_);
    return !failed_;
}

// Mirrors finish() step by step and has to change with it: pending motion, a check unless one
// stands at this moment, then the end. It leaves moving_ and checked_at_ alone, so the recording
// goes on as before.
std::string Recorder::text_now(pc::Machine& m) const {
    if (finished_) return text_;
    std::string s = text_;
    auto at = [&s](std::uint64_t t_ns, const std::string& event) {
        s += "at " + script_seconds(t_ns) + " " + event + "\n";
    };
    if (moving_) at(moved_at_, motion(dx_, dy_));
    if (checked_at_ != m.now_ns()) at(m.now_ns(), check_line(m));
    at(m.now_ns(), "end");
    return s;
}

void Recorder::typed(std::uint64_t t_ns, std::uint16_t word) {
    flush_motion();
    line(t_ns, "key " + key_name(word));
}

void Recorder::held(std::uint64_t t_ns, std::uint16_t word) {
    flush_motion();
    // A word of 0 is the release; ScriptPlayer::fire() gives it back as hold_key(0).
    line(t_ns, word ? "down " + key_name(word) : "up");
}

void Recorder::mouse_moved(std::uint64_t t_ns, int dx, int dy) {
    // Summed motion is the same motion to the program as long as it reads
    // the counters after the last part only, and the sum fits a line.
    const long long sx = static_cast<long long>(dx_) + dx, sy = static_cast<long long>(dy_) + dy;
    // The limits are what a script's mouse line can hold. With 32000 summed and 1000 more coming,
    // 33000 would not fit: the 32000 are written and a new sum starts at 1000.
    if (moving_ && (m_.mouse.polls != polls_then_ || sx < -32768 || sx > 32767 || sy < -32768 || sy > 32767))
        flush_motion();
    if (!moving_) {
        moving_ = true;
        dx_ = dy_ = 0;
        polls_then_ = m_.mouse.polls;
    }
    dx_ += dx;
    dy_ += dy;
    moved_at_ = t_ns;
}

void Recorder::mouse_held(std::uint64_t t_ns, unsigned buttons) {
    // The same buttons again change nothing the program can see.
    if ((buttons & 7) == buttons_) return;
    // Done before buttons_ changes, because motion() names the buttons in buttons_ and the pending
    // motion was made with the old ones.
    flush_motion();
    buttons_ = buttons & 7;
    line(t_ns, motion(0, 0));
}

}  // namespace host
