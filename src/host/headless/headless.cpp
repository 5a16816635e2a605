#include "host/headless/headless.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "host/console_out.h"
#include "host/output/png.h"
#include "host/replay/journal.h"
#include "host/replay/recording.h"
#include "host/say.h"
#include "host/output/tone_log.h"
#include "host/signals.h"
#include "host/sound/speaker_synth.h"
#include "host/output/wav.h"
#include "shell/platform/files.h"
#include "shell/platform/machine.h"

namespace host {

namespace {
constexpr int wav_rate = 48000;
// Samples rendered at a time: a long silence between two sounds is never held whole.
constexpr std::uint64_t wav_piece = 16384;
// How often a run looks up from the program: a signal, --max-time, a stall.
constexpr std::uint64_t check_ns = 100'000'000;
// A program that neither waits for a key nor meets a timed line for this
// long will not: it polls a screen that no script line can answer.
constexpr std::uint64_t stall_ns = 600'000'000'000;

double seconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }

void stop_on_signal(pc::Machine& m) {
    if (!stop_requested()) return;
    sayf("stopped by signal %d at %.6f s of emulated time", stop_signal(), seconds(m.now_ns()));
    throw pc::Halt{0};
}
}

HeadlessHost::HeadlessHost(const Options& opts, std::vector<ScriptEvent> script)
    : opts_(opts), player_(std::move(script), opts.keys_file, opts.shots_dir) {
    if (opts.resume) player_.hash_every(resume_hash_every_ns);
    if (!opts_.tone_log_file.empty()) {
        std::string err;
        tones_ = std::make_unique<ToneLog>(opts_.tone_log_file, err);
        if (!err.empty()) throw std::runtime_error(err);
    }
    if (!opts_.wav_file.empty()) {
        synth_ = std::make_unique<SpeakerSynth>(wav_rate);
        wav_ = std::make_unique<WavWriter>();
        std::string err;
        if (!wav_->open(opts_.wav_file, wav_rate, &err)) throw std::runtime_error(err);
    }
    player_.on_fire = [this](pc::Machine& m) { quiet_from(m); };
    player_.before_line = [](pc::Machine& m) { stop_on_signal(m); };
}

HeadlessHost::~HeadlessHost() = default;

void HeadlessHost::start(pc::Machine& m) { schedule(m); }

void HeadlessHost::schedule(pc::Machine& m) {
    std::uint64_t t = player_.run_due(m);
    if (player_.ended()) end_of_script(m);
    timed_pending_ = t != pc::never;
    t = std::min(t, m.now_ns() + check_ns);
    if (opts_.max_time_ns) t = std::min(t, *opts_.max_time_ns);
    m.set_deadline(t);
}

void HeadlessHost::end_of_script(pc::Machine& m) {
    sayf("the script ends at %.6f s of emulated time", seconds(m.now_ns()));
    throw pc::Halt{0};
}

void HeadlessHost::look_up(pc::Machine& m) {
    const std::uint64_t now = m.now_ns();
    stop_on_signal(m);
    if (opts_.max_time_ns && now >= *opts_.max_time_ns) {
        sayf("--max-time reached at %.6f s of emulated time (%s)", seconds(now),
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
    if (recorder) recorder->look_up(m);
}

void HeadlessHost::quiet_from(pc::Machine& m) {
    quiet_since_ = m.now_ns();
    polls_then_ = m.key_polls;
}

void HeadlessHost::due(pc::Machine& m) {
    // A stream's reader gets the sound as the run goes, silence too.
    if (synth_ && wav_->good()) render_until(m.now_ns());
    look_up(m);
    schedule(m);
}

void HeadlessHost::key_wait(pc::Machine& m) {
    look_up(m);
    quiet_from(m);
    while (!m.key_waiting()) {
        if (player_.done()) end_run(m);
        if (!player_.run_on_wait(m)) m.wait_until(player_.next_moment());
        schedule(m);
    }
}

void HeadlessHost::end_run(pc::Machine& m) {
    sayf("the script has run out; the program was waiting for a key at %.6f s of emulated time (%s)",
                 static_cast<double>(m.now_ns()) / 1e9, m.gfx.active ? "graphics" : "text mode");
    throw pc::Halt{0};
}

void HeadlessHost::render_until(std::uint64_t t_ns) {
    // As SpeakerSynth counts them: sample n is at n * 1e9 / rate.
    constexpr std::uint64_t ns = 1'000'000'000;
    const std::uint64_t end = t_ns / ns * wav_rate + t_ns % ns * wav_rate / ns;
    while (wav_->good() && synth_->samples_rendered() < end) {
        samples_.clear();
        synth_->render_samples(static_cast<std::size_t>(std::min(end - synth_->samples_rendered(), wav_piece)), samples_);
        wav_->add(samples_.data(), samples_.size());
    }
}

void HeadlessHost::speaker(std::uint64_t t_ns, std::uint16_t divisor) {
    if (tones_) tones_->change(t_ns, divisor);
    // After a failed write nothing more is kept, not even the changes.
    if (synth_ && wav_->good()) {
        render_until(t_ns);
        synth_->change(t_ns, divisor);
    }
}

void HeadlessHost::console(std::string_view text) { console_write(text); }

void HeadlessHost::warn(std::string_view line) { say(line); }

bool HeadlessHost::finish(pc::Machine& m) {
    bool ok = !player_.failed();
    std::string err;
    if (!opts_.screenshot_file.empty()) {
        auto s = m.screen();
        if (!write_png(opts_.screenshot_file, s.width, s.height, s.pixels, &err)) {
            say(err);
            ok = false;
        }
    }
    if (tones_ && !tones_->finish(err)) {
        say(err);
        ok = false;
    }
    if (synth_) {
        render_until(m.now_ns());
        if (!wav_->finish(&err)) {
            say(err);
            ok = false;
        }
    }
    return ok;
}

}  // namespace host
