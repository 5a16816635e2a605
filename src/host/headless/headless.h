// The headless backend: scripted input, no window, no audio device, never
// sleeps. Writes the tone log, the WAV and the screenshots it is asked for.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "host/options.h"
#include "host/replay/playback.h"
#include "host/replay/script.h"
#include "shell/platform/host.h"

namespace host {

class SpeakerSynth;
class ToneLog;
class WavWriter;
class Recorder;

// The exit status of a run that stalled: the program went on for ten
// minutes of emulated time without waiting for a key after the script's
// last line (a screen that polls the keyboard without reading it).
inline constexpr int stalled_status = 3;

class HeadlessHost : public pc::Host {
public:
    // Throws std::runtime_error when an output cannot be opened.
    HeadlessHost(const Options& opts, std::vector<ScriptEvent> script);
    ~HeadlessHost() override;

    void start(pc::Machine& m);
    void due(pc::Machine& m) override;
    void key_wait(pc::Machine& m) override;
    void speaker(std::uint64_t t_ns, std::uint16_t divisor) override;
    void console(std::string_view text) override;
    void warn(std::string_view line) override;
    // Writes the outputs that are due at the end of a run; false on failure.
    bool finish(pc::Machine& m);

    // Writes check lines into a recording of this run, when set.
    Recorder* recorder = nullptr;

private:
    void schedule(pc::Machine& m);
    [[noreturn]] void end_run(pc::Machine& m);
    [[noreturn]] void end_of_script(pc::Machine& m);
    // Ends the run (pc::Halt) on a signal, at --max-time, or when the program
    // has stalled beyond the script's reach.
    void look_up(pc::Machine& m);
    void quiet_from(pc::Machine& m);
    // Hands the WAV the speaker's samples up to t_ns, a bounded piece at a time.
    void render_until(std::uint64_t t_ns);

    Options opts_;
    ScriptPlayer player_;
    bool timed_pending_ = false;       // a timed line is still to come
    std::uint64_t quiet_since_ = 0;    // the last key wait or script line
    std::uint64_t polls_then_ = 0;
    std::unique_ptr<ToneLog> tones_;
    std::unique_ptr<SpeakerSynth> synth_;
    std::unique_ptr<WavWriter> wav_;
    std::vector<std::int16_t> samples_;  // one piece on its way to wav_
};

}  // namespace host
