/*
 * Plays the PC speaker through a PulseAudio server, on a thread that the library runs. open()
 * builds the loop, the context and the stream in that order and waits for the last two to be
 * ready. From then on the server's requests reach on_write(), and fill() answers them with samples
 * pulled from the speaker stream. rest() and wake() cork and uncork the stream around silences.
 * Callbacks run with the loop's lock held, and other threads take that lock before they touch the
 * stream.
 */
#include "host/window/pulse_out.h"

#include <pulse/pulseaudio.h>

namespace host {

namespace {

// The stream's state as the library sees it: a broken one stays broken.
bool good(pa_context* c) { return PA_CONTEXT_IS_GOOD(pa_context_get_state(c)); }
bool good(pa_stream* s) { return PA_STREAM_IS_GOOD(pa_stream_get_state(s)); }

// Nobody waits for the outcome. Letting go of the reference does not cancel the operation, and a
// null one means the call itself failed.
void drop(pa_operation* op) {
    if (op) pa_operation_unref(op);
}

}  // namespace

void PulseOut::on_context(pa_context* c, void* self) {
    auto* out = static_cast<PulseOut*>(self);
    if (!good(c)) out->failed_.store(true, std::memory_order_release);
    // Signalled at good states too: wait_for() sleeps until a signal and then looks for itself
    // whether the context is ready.
    pa_threaded_mainloop_signal(out->loop_, 0);
}

void PulseOut::on_stream(pa_stream* s, void* self) {
    auto* out = static_cast<PulseOut*>(self);
    if (!good(s)) out->failed_.store(true, std::memory_order_release);
    pa_threaded_mainloop_signal(out->loop_, 0);
}

// On the loop's thread, or under its lock.
void PulseOut::on_write(pa_stream*, std::size_t bytes, void* self) {
    auto* out = static_cast<PulseOut*>(self);
    // A request that slipped in as the stream was corked: what it took would
    // wait in the buffer for the next sound, and hold it back by the silence.
    if (out->resting()) return;
    out->fill(bytes);
}

// Call it on the loop's thread or under its lock. The library may lend less room than asked for,
// hence the loop. With 5 bytes wanted and lent, n becomes 4, two samples are written, and the odd
// byte left over ends the loop.
void PulseOut::fill(std::size_t bytes) {
    while (bytes >= sizeof(std::int16_t)) {
        void* data = nullptr;
        std::size_t n = bytes;
        if (pa_stream_begin_write(stream_, &data, &n) < 0 || !data) return;
        n -= n % sizeof(std::int16_t);
        if (n == 0) {
            // Memory taken by begin_write must be written or given back before leaving.
            pa_stream_cancel_write(stream_);
            return;
        }
        speaker_.pull(static_cast<std::int16_t*>(data), n / sizeof(std::int16_t), wall_ns_());
        // No free function is passed, since the memory is the library's own.
        if (pa_stream_write(stream_, data, n, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
        bytes -= n;
    }
}

// The caller holds the loop's lock. The wait gives it up while asleep, which lets the callbacks
// run, and has it again on waking. Any signal may end the wait, so the loop tests ready() first,
// then failure and the timer.
template <class Ready>
bool PulseOut::wait_for(Ready ready) {
    // A server that takes the connection and never answers must not keep
    // the window from starting: the sound then goes through SDL.
    late_ = false;
    // The time is absolute on the library's clock, two seconds from now. Each call has its own
    // timer, so the context and the stream get two seconds apiece.
    pa_time_event* timer = pa_context_rttime_new(
        context_, pa_rtclock_now() + 2 * PA_USEC_PER_SEC,
        [](pa_mainloop_api*, pa_time_event*, const struct timeval*, void* self) {
            auto* out = static_cast<PulseOut*>(self);
            out->late_ = true;
            pa_threaded_mainloop_signal(out->loop_, 0);
        },
        this);
    bool ok = true;
    while (!ready()) {
        if (failed() || late_) {
            ok = false;
            break;
        }
        pa_threaded_mainloop_wait(loop_);
    }
    // Freed under the lock, so it cannot fire later and set late_ after the wait is over.
    if (timer) pa_threaded_mainloop_get_api(loop_)->time_free(timer);
    return ok;
}

// Null on failure, with the reason in why; unanswered is true only when a wait ran out of time. On
// every early return the destructor takes down whatever had been built.
std::unique_ptr<PulseOut> PulseOut::open(int rate, int buffer_samples, int request_samples, SpeakerStream& speaker,
                                         Clock wall_ns, std::string& why, bool& unanswered) {
    unanswered = false;
    std::unique_ptr<PulseOut> out(new PulseOut(speaker, wall_ns));
    out->loop_ = pa_threaded_mainloop_new();
    if (!out->loop_) {
        why = "no sound server loop";
        return nullptr;
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Budkeep");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ID, "budkeep");
    pa_proplist_sets(props, PA_PROP_APPLICATION_ICON_NAME, "budkeep");
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "game");
    out->context_ = pa_context_new_with_proplist(pa_threaded_mainloop_get_api(out->loop_), "Budkeep", props);
    pa_proplist_free(props);
    if (!out->context_) {
        why = "no sound server context";
        return nullptr;
    }
    // The callbacks keep this raw pointer. It stays good when the unique_ptr is handed to the
    // caller, as the object itself does not move.
    pa_context_set_state_callback(out->context_, on_context, out.get());
    if (pa_threaded_mainloop_start(out->loop_) < 0) {
        why = "no sound server thread";
        return nullptr;
    }
    // The thread runs from here on, so the calls on the context and the stream need the lock.
    pa_threaded_mainloop_lock(out->loop_);
    // The flag keeps the library from starting a server where none is running.
    bool ok = pa_context_connect(out->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0 &&
              out->wait_for([&] { return pa_context_get_state(out->context_) == PA_CONTEXT_READY; });
    if (ok) {
        const pa_sample_spec spec{PA_SAMPLE_S16NE, static_cast<std::uint32_t>(rate), 1};
        out->stream_ = pa_stream_new(out->context_, "PC speaker", &spec, nullptr);
        ok = out->stream_ != nullptr;
    }
    if (ok) {
        // Set before connecting, so that no change of state and no first request goes by unheard.
        pa_stream_set_state_callback(out->stream_, on_stream, out.get());
        pa_stream_set_write_callback(out->stream_, on_write, out.get());
        const auto bytes = [](int samples) { return static_cast<std::uint32_t>(samples * sizeof(std::int16_t)); };
        const auto any = static_cast<std::uint32_t>(-1);
        // In order: the most the buffer holds, its target fill, the fill before playing starts,
        // the smallest request, and a field for recording only. The value any leaves the choice to
        // the server. A buffer of 1024 samples is 2048 bytes.
        const pa_buffer_attr attr{any, bytes(buffer_samples), any, bytes(request_samples), any};
        ok = pa_stream_connect_playback(out->stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >=
                 0 &&
             out->wait_for([&] { return pa_stream_get_state(out->stream_) == PA_STREAM_READY; });
    }
    if (!ok) {
        unanswered = out->late_;
        // Read while the lock is held, before anything else can change the context's error.
        why = out->late_ ? "the sound server does not answer" : pa_strerror(pa_context_errno(out->context_));
    }
    // Released before out can be destroyed, for the destructor takes the lock itself and then
    // stops the thread.
    pa_threaded_mainloop_unlock(out->loop_);
    if (!ok) return nullptr;
    return out;
}

PulseOut::~PulseOut() {
    if (loop_) {
        pa_threaded_mainloop_lock(loop_);
        if (stream_) {
            // The callbacks go first, so that disconnecting does not call back into an object
            // being destroyed. The stream goes before the context it was made on.
            pa_stream_set_write_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
        }
        if (context_) {
            pa_context_set_state_callback(context_, nullptr, nullptr);
            pa_context_disconnect(context_);
            pa_context_unref(context_);
        }
        pa_threaded_mainloop_unlock(loop_);
        // Stopping waits for the thread to end, and the thread needs the lock to get there, so it
        // is called unlocked.
        pa_threaded_mainloop_stop(loop_);
        pa_threaded_mainloop_free(loop_);
    }
}

void PulseOut::rest() {
    if (resting() || failed()) return;
    pa_threaded_mainloop_lock(loop_);
    // Set under the lock, so a request that arrives before the server has corked the stream finds
    // it and is refused in on_write().
    resting_.store(true, std::memory_order_relaxed);
    // Dropped first: a corked stream would play what it holds on waking,
    // ahead of the sound that wakes it.
    drop(pa_stream_flush(stream_, nullptr, nullptr));
    drop(pa_stream_cork(stream_, 1, nullptr, nullptr));
    pa_threaded_mainloop_unlock(loop_);
}

void PulseOut::wake() {
    if (!resting() || failed()) return;
    pa_threaded_mainloop_lock(loop_);
    // No take runs meanwhile: the sound starts on a synth at rest.
    speaker_.restart();
    // Cleared before the lock is released, or on_write() would go on refusing the requests that
    // follow the uncorking.
    resting_.store(false, std::memory_order_relaxed);
    drop(pa_stream_cork(stream_, 0, nullptr, nullptr));
    // A request refused while corked is not asked again.
    const std::size_t room = pa_stream_writable_size(stream_);
    // The largest size_t is the library's error value, not an amount of room.
    if (room != static_cast<std::size_t>(-1) && room > 0) fill(room);
    pa_threaded_mainloop_unlock(loop_);
}

}  // namespace host
