// The window's sound: the audio device (or the stream straight to the
// sound server), opened for a sound and rested in a silence.
#include "host/window/window_impl.h"

namespace host {

void WindowHost::Impl::open_audio() {
    if (opts.mute) return;
    speaker = std::make_unique<SpeakerStream>(audio_rate, audio_timing);
    speaker->set_volume(heard_volume());
    if (wants_pulse()) {
        std::string why;
        bool unanswered = false;
        pulse = PulseOut::open(audio_rate, pulse_buffer_samples, pulse_request_samples, *speaker, wall_ns, why,
                               unanswered);
        if (pulse) {
            sounded_at = m.now_ns();
            return;
        }
        // SDL's own driver would wait half a minute on the same server, and
        // again at every sound after a rest.
        if (unanswered) {
            std::fprintf(stderr, "budkeep: %s; playing silently\n", why.c_str());
            speaker.reset();
            return;
        }
    }
    quiet_alsa();
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        sayf("no audio device: %s; playing silently", SDL_GetError());
        speaker.reset();
        return;
    }
    // Opened now to learn at once whether there is sound at all.
    if (!open_audio_device()) speaker.reset();
}

bool WindowHost::Impl::open_audio_device() {
    if (pulse) {
        pulse->wake();
        sounded_at = m.now_ns();
        return !pulse->failed();
    }
    SDL_AudioSpec want{}, have{};
    want.freq = audio_rate;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = device_samples;
    want.callback = audio_pull;
    want.userdata = speaker.get();
    speaker->restart();
    dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!dev) {
        sayf("no audio device: %s; playing silently", SDL_GetError());
        return false;
    }
    sounded_at = m.now_ns();
    SDL_PauseAudioDevice(dev, 0);
    return true;
}

void WindowHost::Impl::close_audio_device() {
    if (pulse) {
        pulse->rest();
        return;
    }
    if (dev) SDL_CloseAudioDevice(dev);
    dev = 0;
}


// The device is opened for a sound and closed after a long silence; what
// it plays, it makes itself.
void WindowHost::Impl::tend_audio() {
    if (!speaker) return;
    if (pulse && pulse->failed()) {
        std::fprintf(stderr, "budkeep: the sound server went away; playing silently\n");
        pulse.reset();
        speaker.reset();
        return;
    }
    const std::uint64_t now = m.now_ns();
    if (!speaker->quiet() || m.speaker_divisor()) {
        sounded_at = now;
        if (!sounding() && !open_audio_device()) {
            pulse.reset();
            speaker.reset();
        }
    } else if (sounding() && now - sounded_at > rest_after_ns()) {
        close_audio_device();
    }
}

}  // namespace host
