#include "host/headless.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/png.h"
#include "host/signals.h"
#include "host/speaker_synth.h"
#include "host/wav.h"
#include "shell/platform/files.h"
#include "shell/platform/machine.h"

namespace host {

namespace {
constexpr int wav_rate = 48000;
// How often a run looks up from the program: a signal, --max-time, a stall.
constexpr std::uint64_t check_ns = 100'000'000;
// A program that neither waits for a key nor meets a timed line for this
// long will not: it polls a screen that no script line can answer.
constexpr std::uint64_t stall_ns = 600'000'000'000;

double seconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }
}

HeadlessHost::HeadlessHost(const Options& opts, std::vector<ScriptEvent> script)
    : opts_(opts), script_(std::move(script)) {
    if (!opts_.tone_log_file.empty()) {
        // Kept apart until the run ends, then put in place as the other
        // outputs are: a device or a FIFO written into, a file replaced.
        std::string err;
        if (!pc::output_possible(opts_.tone_log_file, &err)) throw std::runtime_error("cannot write the tone log " + err);
        tones_ = std::tmpfile();
        if (!tones_) throw std::runtime_error(std::string("cannot keep a tone log: ") + std::strerror(errno));
    }
    if (!opts_.wav_file.empty()) synth_ = std::make_unique<SpeakerSynth>(wav_rate);
}

HeadlessHost::~HeadlessHost() {
    if (tones_) std::fclose(tones_);
}

void HeadlessHost::start(pc::Machine& m) { schedule(m); }

std::uint64_t HeadlessHost::when(const ScriptEvent& ev) const {
    return ev.when == ScriptEvent::When::at ? ev.ns : last_moment_ + ev.ns;
}

void HeadlessHost::schedule(pc::Machine& m) {
    // Lines run in order: a timed line waits for the lines before it.
    std::uint64_t t = pc::never;
    while (next_ < script_.size()) {
        const ScriptEvent& ev = script_[next_];
        if (ev.when == ScriptEvent::When::on_wait && ev.kind != ScriptEvent::Kind::mouse) break;
        const std::uint64_t at = ev.when == ScriptEvent::When::on_wait ? last_moment_ : when(ev);
        if (at > m.now_ns()) {
            t = at;
            break;
        }
        ++next_;
        fire(m, ev);
    }
    timed_pending_ = t != pc::never;
    t = std::min(t, m.now_ns() + check_ns);
    if (opts_.max_time_ns) t = std::min(t, *opts_.max_time_ns);
    m.set_deadline(t);
}

void HeadlessHost::look_up(pc::Machine& m) {
    const std::uint64_t now = m.now_ns();
    if (stop_requested()) {
        std::fprintf(stderr, "budkeep: stopped by signal %d at %.6f s of emulated time\n", stop_signal(), seconds(now));
        throw pc::Halt{0};
    }
    if (opts_.max_time_ns && now >= *opts_.max_time_ns) {
        std::fprintf(stderr, "budkeep: --max-time reached at %.6f s of emulated time (%s)\n", seconds(now),
                     m.gfx.active ? "graphics" : "text mode");
        throw pc::Halt{0};
    }
    if (!timed_pending_ && now - quiet_since_ >= stall_ns) {
        std::fprintf(stderr,
                     "budkeep: the program ran %.0f s of emulated time without waiting for a key and no "
                     "script line can reach it; stopped at %.6f s (%s%s)\n",
                     seconds(now - quiet_since_), seconds(now), m.gfx.active ? "graphics" : "text mode",
                     m.key_polls != polls_then_ ? ", polling the keyboard" : "");
        throw pc::Halt{stalled_status};
    }
}

void HeadlessHost::quiet_from(pc::Machine& m) {
    quiet_since_ = m.now_ns();
    polls_then_ = m.key_polls;
}

void HeadlessHost::fire(pc::Machine& m, const ScriptEvent& ev) {
    last_moment_ = m.now_ns();
    quiet_from(m);
    switch (ev.kind) {
    case ScriptEvent::Kind::key:
        for (auto w : ev.keys) m.type_key(w);
        break;
    case ScriptEvent::Kind::mouse:
        m.mouse_motion(ev.dx, ev.dy);
        m.mouse_buttons(ev.buttons);
        break;
    case ScriptEvent::Kind::shot: {
        auto s = m.screen();
        std::string err;
        if (!write_png(ev.file, s.width, s.height, s.pixels, &err)) {
            std::fprintf(stderr, "budkeep: %s\n", err.c_str());
            failed_ = true;
        }
        break;
    }
    case ScriptEvent::Kind::end:
        std::fprintf(stderr, "budkeep: the script ends at %.6f s of emulated time\n",
                     static_cast<double>(m.now_ns()) / 1e9);
        throw pc::Halt{0};
    }
}

void HeadlessHost::due(pc::Machine& m) {
    look_up(m);
    schedule(m);
}

void HeadlessHost::key_wait(pc::Machine& m) {
    look_up(m);
    quiet_from(m);
    while (!m.key_waiting()) {
        if (next_ >= script_.size()) end_run(m);
        const ScriptEvent& ev = script_[next_];
        if (ev.when == ScriptEvent::When::on_wait) {
            ++next_;
            fire(m, ev);
            schedule(m);
        } else {
            m.idle_until(when(ev));
            schedule(m);
        }
    }
}

void HeadlessHost::end_run(pc::Machine& m) {
    std::fprintf(stderr, "budkeep: the script has run out; the program was waiting for a key at %.6f s of emulated time (%s)\n",
                 static_cast<double>(m.now_ns()) / 1e9, m.gfx.active ? "graphics" : "text mode");
    throw pc::Halt{0};
}

void HeadlessHost::speaker(std::uint64_t t_ns, std::uint16_t divisor) {
    if (tones_) {
        if (divisor)
            std::fprintf(tones_, "%llu %ld %u\n", static_cast<unsigned long long>(t_ns / 1000),
                         std::lround(static_cast<double>(pc::pit_hz) / divisor), divisor);
        else
            std::fprintf(tones_, "%llu off\n", static_cast<unsigned long long>(t_ns / 1000));
    }
    if (synth_) {
        synth_->render_until(t_ns, samples_);
        synth_->change(t_ns, divisor);
    }
}

void HeadlessHost::console(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool HeadlessHost::finish(pc::Machine& m) {
    bool ok = !failed_;
    std::string err;
    if (!opts_.screenshot_file.empty()) {
        auto s = m.screen();
        if (!write_png(opts_.screenshot_file, s.width, s.height, s.pixels, &err)) {
            std::fprintf(stderr, "budkeep: %s\n", err.c_str());
            ok = false;
        }
    }
    if (tones_) {
        const bool kept = std::fflush(tones_) == 0 && !std::ferror(tones_);
        if (!kept || !pc::write_output(opts_.tone_log_file, [&](std::FILE* out, std::string&) {
                std::rewind(tones_);
                char buf[8192];
                for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, tones_)) > 0;)
                    if (std::fwrite(buf, 1, n, out) != n) return false;
                return !std::ferror(tones_);
            }, &err)) {
            std::fprintf(stderr, "budkeep: %s\n", kept ? err.c_str() : "the tone log could not be kept");
            ok = false;
        }
        std::fclose(tones_);
        tones_ = nullptr;
    }
    if (synth_) {
        synth_->render_until(m.now_ns(), samples_);
        if (!write_wav(opts_.wav_file, wav_rate, samples_, &err)) {
            std::fprintf(stderr, "budkeep: %s\n", err.c_str());
            ok = false;
        }
    }
    return ok;
}

}  // namespace host
