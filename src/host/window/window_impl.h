// The window backend's own state and tuning, shared by its files: the
// host interface (window.cpp), pacing and waiting (pacing.cpp), input
// events and the mouse's capture (events.cpp), the audio device
// (audio.cpp) and presenting (present.cpp).
#pragma once

#include "host/window/window.h"

#include <SDL.h>
#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/console_out.h"
#include "host/input/bindings.h"
#include "host/window/gamepad.h"
#include "host/replay/journal.h"
#include "host/replay/playback.h"
#include "host/replay/recording.h"
#include "host/output/tone_log.h"
#include "host/output/png.h"
#include "host/window/pulse_out.h"
#include "host/say.h"
#include "host/signals.h"
#include "host/sound/speaker_stream.h"
#include "host/window/sdl_keys.h"
#include "host/window/pump.h"
#include "host/window/scaler.h"
#include "shell/platform/machine.h"

namespace host {


inline constexpr int audio_rate = 48000;
// The device's own share of the latency: 10.7 ms. With half that, a
// PulseAudio stream runs on 1.3 ms of slack and underruns (a click each)
// several times a second on a busy machine.
inline constexpr int device_samples = 512;
// The stream straight to the server: each request is two wake-ups of its
// thread, the most of what sound costs. Asked for once 320 samples have
// played (150 times a second), it still has 256 left (5.3 ms, as with a
// period held and half of it asked for); a sound reaches the sink some
// 17 ms after its moment.
inline constexpr int pulse_buffer_samples = 576, pulse_request_samples = 320;
// The device synthesises a change at least this long after the program's
// moment for it: the program runs ahead of the wall clock, but may wake a
// little late.
inline constexpr std::int64_t audio_delay_ns = 1'000'000;
inline constexpr SpeakerStream::Timing audio_timing{
    1'000'000'000,  // the level start pauses half a second between its chirps
    4'000'000,      // the takes come a few milliseconds early or late
    50'000'000,
    3'000'000'000,  // a stream slow to start: PulseAudio's null sink, with no
                    // one asking for less, renders 2 s ahead, and the first
                    // sound of a stream opened then waits up to that long
};

// Virtual time between two due() calls: nothing needs the host more often
// than a frame is shown (events wake its sleep anyway), and the device
// synthesises the sound itself.
inline constexpr std::uint64_t slice_ns = 16'000'000;
// Further behind the wall clock than this, we stop trying to catch up.
inline constexpr std::int64_t max_lag_ns = 100'000'000;
// A key wait that overslept by this much was not waiting: the process was
// stopped or the host suspended. The emulated PC stood still as well.
inline constexpr std::int64_t max_idle_gap_ns = 1'000'000'000;
inline constexpr std::int64_t frame_ns = 1'000'000'000 / 60;
// With no event in sight SDL is pumped this often all the same: what it
// watches beside the window (a controller plugged in, say) is seen then.
inline constexpr std::int64_t pump_every_ns = 100'000'000;
inline constexpr std::int64_t notice_ns = 2'000'000'000;
// A window manager's answer to the size asked at the start (a window too
// large for the screen, made smaller) comes within this; it is no player's.
inline constexpr std::int64_t settle_ns = 1'000'000'000;
// How long a run of script lines at one moment goes without a look at the
// window's events (its close button).
inline constexpr std::int64_t line_pump_ns = 20'000'000;
// A resume shorter than this shows no progress in the title.
inline constexpr std::int64_t resume_quiet_ns = 500'000'000;
// An open audio device wakes SDL's thread and the sound server every few
// milliseconds, sounding or not (SDL 2 plays silence for a paused device,
// and a device kept locked starves the stream: PulseAudio then garbles the
// start of the next sound). After this much silence of the program's (its
// own time: the intro is silent for 8.6 s before its first sound) the device
// is closed, and opened again for the next sound. That sound may wait for a
// server slow to start a new stream (audio_timing): through ALSA's PulseAudio
// plugin, closed after 3 s, the intro's first sound came too late to match.
// Only a long silence is worth it.
inline constexpr std::uint64_t audio_idle_close_ns = 10'000'000'000;
// A stream straight to the sound server is corked instead, and uncorked in
// a period or two (measured as soon as a running one's first sound); a
// battle's short pauses keep it running all the same.
inline constexpr std::uint64_t audio_rest_ns = 3'000'000'000;

// Where SDL would take PulseAudio (or is left to choose), the sound goes to
// the server straight; another driver named is SDL's.
inline bool wants_pulse() {
    const char* d = std::getenv("SDL_AUDIODRIVER");
    return !d || !*d || std::strncmp(d, "pulse", 5) == 0;
}

// Waits for events while the program waits for a key. Silent and idle,
// nothing needs the host: an event wakes it, and the clocks catch up then.
// It still looks up twice a second, for a signal or --max-time, and so
// that a wait is never taken for a suspended process (max_idle_gap_ns).
inline constexpr int idle_wait_ms = 500;
inline constexpr int held_wait_ms = 10;
static_assert(idle_wait_ms * 2'000'000LL <= max_idle_gap_ns, "an idle wait must not look like a suspended process");


inline const char* const title_plain = "Budkeep";
inline const char* const title_captured = "Budkeep - mouse captured (Ctrl+F10 releases)";

inline std::int64_t wall_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

inline int ceil_ms(std::int64_t ns) { return static_cast<int>((ns + 999'999) / 1'000'000); }

// Input reaches the program on whole milliseconds of its time, so that a
// recording's moments are short to write.
inline std::uint64_t whole_ms(std::uint64_t ns) { return ns / 1'000'000 * 1'000'000; }

// Runs on SDL's audio thread.
inline void audio_pull(void* speaker, Uint8* stream, int len) {
    static_cast<SpeakerStream*>(speaker)->pull(reinterpret_cast<std::int16_t*>(stream),
                                               static_cast<std::size_t>(len) / sizeof(std::int16_t), wall_ns());
}

#if defined(__linux__)
inline void alsa_silent(const char*, int, const char*, int, const char*, ...) {}
#endif

// alsa-lib prints every failed probe on stderr itself; with no sound card
// that buries the one line we print. SDL loads the same library later.
inline void quiet_alsa() {
#if defined(__linux__)
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(alsa_silent);
#endif
}


struct WindowHost::Impl {
    Impl(const Options& o, pc::Machine& mach) : opts(o), m(mach) {}
    ~Impl() { close(); }

    void open();
    void open_audio();
    bool open_audio_device();
    void close_audio_device();
    void close();

    // pacing
    void anchor();
    std::int64_t ahead() const;
    void sleep_while_ahead();
    void catch_up();
    int wait_ms() const;
    void next_deadline();

    // a script or recording being played
    bool replaying() const { return player && !player->done(); }
    std::uint64_t script_moment() const { return replaying() ? player->next_moment() : pc::never; }
    void run_script();
    // A journal replayed for a resume: as fast as it goes, unseen and
    // unheard, up to its last moment.
    bool fast() const { return resuming && replaying(); }
    void fast_look_up();
    void fast_wait();
    void between_lines();
    void take_over();

    // events
    void must_end();
    void look_up();
    void service();
    void pump();
    void handle(const SDL_Event& ev);
    void key_down(const SDL_KeyboardEvent& k);
    void release_key();
    void mouse_button(const SDL_MouseButtonEvent& b, bool down);
    void set_capture(bool on);
    void follow_mouse_use();
    void toggle_fullscreen();
    void keep_scale();
    void screenshot();
    void show_title();
    void show_notice(std::string text);
    void change_volume(int by, bool toggle_mute);

    // output
    void tend_audio();
    bool present_pending() const;
    void present();
    bool present_surface();
    void upload(const pc::Machine::Screen& s);
    void draw();
    SDL_Texture* enlarged(const present::Rect& r);

    Options opts;
    pc::Machine& m;
    std::unique_ptr<ScriptPlayer> player;
    bool took_over = false;  // the script ended and the player took over
    bool resuming = false;
    bool in_key_wait = false;  // the program waits for a key (due() may run inside)
    std::uint64_t resume_end_ns = 0;  // the journal's last moment
    std::int64_t resume_wall0 = 0;
    // The journal's check lines, by moment: a resume looks up from the
    // program there only, so that the continued journal checks where the
    // old one did, with the hashes it vouched for.
    std::function<void()> on_take_over;
    // Keeps a setting the player changed; a no-op until main gives one.
    std::function<void(const std::string&, const std::string&)> save_setting = [](const std::string&,
                                                                                  const std::string&) {};
    Recorder* recorder = nullptr;
    std::unique_ptr<ToneLog> tones;

    bool sdl_up = false;
    SDL_Window* window = nullptr;
    PumpGate gate;
    WindowWatch watch;
    std::int64_t last_pump = INT64_MIN / 2;
    std::int64_t line_pump = INT64_MIN / 2;  // the last look between two script lines
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int tex_w = 0, tex_h = 0;
    SDL_Texture* big = nullptr;  // the sharp filter's enlarged picture
    int big_w = 0, big_h = 0;
    int failed_w = 0, failed_h = 0;  // the size it could not have
    std::uint32_t lut[16]{};

    // Through the window surface, where there is one that is not itself a
    // GL texture: then only the changed parts are scaled and sent.
    bool use_surface = false;
    SDL_Surface* surface = nullptr;  // the one last painted
    int surface_w = 0, surface_h = 0;
    Uint32 surface_format = 0;
    std::uint32_t surface_lut[16]{};
    present::Scaler scaler;
    std::vector<std::uint8_t> shown;  // the frame on the surface
    std::vector<present::Rect> changed;
    std::vector<std::uint8_t> look;  // the rows drawn on since the last present
    std::vector<SDL_Rect> sent;
    std::uint64_t shown_gen = UINT64_MAX;
    bool dirty = true;
    std::int64_t last_present = INT64_MIN / 2;
    SDL_Rect windowed{};  // where the window was before it went fullscreen
    bool resize_by_hand = false;  // no window manager did it then
    int kept_scale = 0;  // the scale the window was opened with, or last kept
    std::int64_t opened_at = 0;

    // Wall time wall0 corresponds to virtual time virt0.
    bool anchored = false;
    std::int64_t wall0 = 0;
    std::uint64_t virt0 = 0;

    SDL_AudioDeviceID dev = 0;  // 0 while closed for silence, or with no sound at all
    // A device or stream is taking sound now.
    bool sounding() const { return pulse ? !pulse->resting() : dev != 0; }
    std::uint64_t rest_after_ns() const { return pulse ? audio_rest_ns : audio_idle_close_ns; }
    std::unique_ptr<SpeakerStream> speaker;  // set when there is sound; shared with the device's thread
    // In place of dev, where there is a sound server; after speaker, so gone before it.
    std::unique_ptr<PulseOut> pulse;
    std::uint64_t sounded_at = 0;  // the program's time when it last sounded
    std::uint64_t lost_changes = 0;
    int volume = std::clamp(opts.volume, 0, 100);
    bool muted = false;  // Ctrl+F4's; --mute opens no sound at all
    int heard_volume() const { return muted ? 0 : volume; }

    SDL_Scancode held = SDL_SCANCODE_UNKNOWN;  // the keyboard's key down, if it holds one
    KeyHolds holds;
    Bindings bindings;  // opts' preset and bindings
    Gamepads pads;
    bool captured = false;
    bool game_captured = false;  // taken because the program began reading the mouse
    std::uint64_t seen_polls = 0;
    std::int64_t last_poll_wall = 0;
    unsigned buttons = 0;

    std::string title;
    std::string progress;  // how far a resume is
    std::string notice;
    std::int64_t notice_until = 0;
    bool closed = false;
};

}  // namespace host
