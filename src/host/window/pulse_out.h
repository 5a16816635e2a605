#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "host/sound/speaker_stream.h"

struct pa_threaded_mainloop;
struct pa_context;
struct pa_stream;

namespace host {

// The speaker's sound straight to a PulseAudio server (PipeWire speaks its
// protocol too). An SDL 2 device wakes its thread every period while it is
// open, sounding or not; this stream is corked in a long silence, and then
// nothing wakes for it until the next sound uncorks it, a period or two
// later. The stream's thread pulls from the SpeakerStream as SDL's would.
class PulseOut {
public:
    using Clock = std::int64_t (*)();
    // Connects and starts the stream, asking the server to hold
    // buffer_samples and to ask for more once request_samples have played;
    // nullptr, with why, when there is no server to talk to (none is
    // started for us). unanswered: a server took the connection and did not
    // answer within 2 s.
    static std::unique_ptr<PulseOut> open(int rate, int buffer_samples, int request_samples, SpeakerStream& speaker,
                                          Clock wall_ns, std::string& why, bool& unanswered);
    ~PulseOut();
    PulseOut(const PulseOut&) = delete;
    PulseOut& operator=(const PulseOut&) = delete;

    // Corks the stream and drops what it held (silence).
    void rest();
    // Uncorks it for a sound.
    void wake();
    bool resting() const { return resting_.load(std::memory_order_relaxed); }
    // The server went away, or the stream broke: nothing will be heard.
    bool failed() const { return failed_.load(std::memory_order_acquire); }

private:
    PulseOut(SpeakerStream& speaker, Clock wall_ns) : speaker_(speaker), wall_ns_(wall_ns) {}
    static void on_context(pa_context* c, void* self);
    static void on_stream(pa_stream* s, void* self);
    static void on_write(pa_stream* s, std::size_t bytes, void* self);
    void fill(std::size_t bytes);
    // Waits on the loop (locked) until ready() or a failure; false on failure.
    template <class Ready>
    bool wait_for(Ready ready);

    SpeakerStream& speaker_;
    Clock wall_ns_;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
    pa_stream* stream_ = nullptr;
    std::atomic<bool> resting_{false};
    bool late_ = false;  // the server did not answer in time (under the loop's lock)
    std::atomic<bool> failed_{false};
};

}  // namespace host
