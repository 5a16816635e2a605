#include "host/headless.h"

#include <cmath>
#include <stdexcept>

#include "host/png.h"
#include "host/speaker_synth.h"
#include "host/wav.h"
#include "shell/platform/machine.h"

namespace host {

namespace {
constexpr int wav_rate = 48000;
}

HeadlessHost::HeadlessHost(const Options& opts, std::vector<ScriptEvent> script)
    : opts_(opts), script_(std::move(script)) {
    if (!opts_.tone_log_file.empty()) {
        tones_ = std::fopen(opts_.tone_log_file.c_str(), "w");
        if (!tones_) throw std::runtime_error("cannot write the tone log '" + opts_.tone_log_file + "'");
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
    while (next_ < script_.size()) {
        const ScriptEvent& ev = script_[next_];
        if (ev.when == ScriptEvent::When::on_wait && ev.kind != ScriptEvent::Kind::mouse) {
            m.set_deadline(pc::never);
            return;
        }
        std::uint64_t t = ev.when == ScriptEvent::When::on_wait ? last_moment_ : when(ev);
        if (t > m.now_ns()) {
            m.set_deadline(t);
            return;
        }
        ++next_;
        fire(m, ev);
    }
    m.set_deadline(pc::never);
}

void HeadlessHost::fire(pc::Machine& m, const ScriptEvent& ev) {
    last_moment_ = m.now_ns();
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

void HeadlessHost::due(pc::Machine& m) { schedule(m); }

void HeadlessHost::key_wait(pc::Machine& m) {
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
        if (std::fclose(tones_) != 0) ok = false;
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
