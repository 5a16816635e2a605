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
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "host/console_out.h"
#include "host/window/gamepad.h"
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
#include "shell/platform/machine.h"

namespace host {

namespace {

constexpr int audio_rate = 48000;
// The device's own share of the latency: 10.7 ms. With half that, a
// PulseAudio stream runs on 1.3 ms of slack and underruns (a click each)
// several times a second on a busy machine.
constexpr int device_samples = 512;
// The stream straight to the server: each request is two wake-ups of its
// thread, the most of what sound costs. Asked for once 320 samples have
// played (150 times a second), it still has 256 left (5.3 ms, as with a
// period held and half of it asked for); a sound reaches the sink some
// 17 ms after its moment.
constexpr int pulse_buffer_samples = 576, pulse_request_samples = 320;
// The device synthesises a change at least this long after the program's
// moment for it: the program runs ahead of the wall clock, but may wake a
// little late.
constexpr std::int64_t audio_delay_ns = 1'000'000;
constexpr SpeakerStream::Timing audio_timing{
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
constexpr std::uint64_t slice_ns = 16'000'000;
// Further behind the wall clock than this, we stop trying to catch up.
constexpr std::int64_t max_lag_ns = 100'000'000;
// A key wait that overslept by this much was not waiting: the process was
// stopped or the host suspended. The emulated PC stood still as well.
constexpr std::int64_t max_idle_gap_ns = 1'000'000'000;
constexpr std::int64_t frame_ns = 1'000'000'000 / 60;
// With no event in sight SDL is pumped this often all the same: what it
// watches beside the window (a controller plugged in, say) is seen then.
constexpr std::int64_t pump_every_ns = 100'000'000;
constexpr std::int64_t notice_ns = 2'000'000'000;
// How long a run of script lines at one moment goes without a look at the
// window's events (its close button).
constexpr std::int64_t line_pump_ns = 20'000'000;
// An open audio device wakes SDL's thread and the sound server every few
// milliseconds, sounding or not (SDL 2 plays silence for a paused device,
// and a device kept locked starves the stream: PulseAudio then garbles the
// start of the next sound). After this much silence of the program's (its
// own time: the intro is silent for 8.6 s before its first sound) the device
// is closed, and opened again for the next sound. That sound may wait for a
// server slow to start a new stream (audio_timing): through ALSA's PulseAudio
// plugin, closed after 3 s, the intro's first sound came too late to match.
// Only a long silence is worth it.
constexpr std::uint64_t audio_idle_close_ns = 10'000'000'000;
// A stream straight to the sound server is corked instead, and uncorked in
// a period or two (measured as soon as a running one's first sound); a
// battle's short pauses keep it running all the same.
constexpr std::uint64_t audio_rest_ns = 3'000'000'000;

// Where SDL would take PulseAudio (or is left to choose), the sound goes to
// the server straight; another driver named is SDL's.
bool wants_pulse() {
    const char* d = std::getenv("SDL_AUDIODRIVER");
    return !d || !*d || std::strncmp(d, "pulse", 5) == 0;
}

// Waits for events while the program waits for a key. Silent and idle,
// nothing needs the host: an event wakes it, and the clocks catch up then.
// It still looks up twice a second, for a signal or --max-time, and so
// that a wait is never taken for a suspended process (max_idle_gap_ns).
constexpr int idle_wait_ms = 500;
constexpr int held_wait_ms = 10;
static_assert(idle_wait_ms * 2'000'000LL <= max_idle_gap_ns, "an idle wait must not look like a suspended process");

// The logical picture is 4:3 whatever the mode's line count.
constexpr int logical_w = 640, logical_h = 480;

const char* const title_plain = "Budkeep";
const char* const title_captured = "Budkeep - mouse captured (Ctrl+F10 releases)";

std::int64_t wall_ns() {
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

int ceil_ms(std::int64_t ns) { return static_cast<int>((ns + 999'999) / 1'000'000); }

// Input reaches the program on whole milliseconds of its time, so that a
// recording's moments are short to write.
std::uint64_t whole_ms(std::uint64_t ns) { return ns / 1'000'000 * 1'000'000; }

// Runs on SDL's audio thread.
void audio_pull(void* speaker, Uint8* stream, int len) {
    static_cast<SpeakerStream*>(speaker)->pull(reinterpret_cast<std::int16_t*>(stream),
                                               static_cast<std::size_t>(len) / sizeof(std::int16_t), wall_ns());
}

#if defined(__linux__)
void alsa_silent(const char*, int, const char*, int, const char*, ...) {}
#endif

// alsa-lib prints every failed probe on stderr itself; with no sound card
// that buries the one line we print. SDL loads the same library later.
void quiet_alsa() {
#if defined(__linux__)
    void* lib = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
    if (!lib) return;
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    auto set_handler = reinterpret_cast<int (*)(Handler)>(dlsym(lib, "snd_lib_error_set_handler"));
    if (set_handler) set_handler(alsa_silent);
#endif
}

}  // namespace

// --- the picture's path to the window ---

namespace present {

Rect fit(int out_w, int out_h, int src_w) {
    const int lw = src_w, lh = src_w * logical_h / logical_w;
    if (lw <= 0 || lh <= 0 || out_w <= 0 || out_h <= 0) return {0, 0, 0, 0};
    const int k = std::min(out_w / lw, out_h / lh);
    int w, h;
    if (k >= 1) {
        w = lw * k;
        h = lh * k;
    } else if (out_w * lh <= out_h * lw) {
        w = out_w;
        h = out_w * lh / lw;
    } else {
        h = out_h;
        w = out_h * lw / lh;
    }
    return {(out_w - w) / 2, (out_h - h) / 2, w, h};
}

std::vector<int> nearest(int n, int src_n) {
    std::vector<int> v(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i)
        v[static_cast<std::size_t>(i)] =
            static_cast<int>((2 * static_cast<std::int64_t>(i) + 1) * src_n / (2 * static_cast<std::int64_t>(n)));
    return v;
}

namespace {

// For every source index, the first destination index mapped to it or
// beyond; one more entry holds n. Destination maps are non-decreasing.
std::vector<int> starts(const std::vector<int>& map, int src_n) {
    std::vector<int> s(static_cast<std::size_t>(src_n) + 1);
    std::size_t d = 0;
    for (int i = 0; i <= src_n; ++i) {
        while (d < map.size() && map[d] < i) ++d;
        s[static_cast<std::size_t>(i)] = static_cast<int>(d);
    }
    return s;
}

template <int B>
void store(std::uint8_t* p, std::uint32_t v) {
    if constexpr (B == 4) {
        std::memcpy(p, &v, 4);
    } else if constexpr (B == 2) {
        const auto v16 = static_cast<std::uint16_t>(v);
        std::memcpy(p, &v16, 2);
    } else if constexpr (B == 1) {
        *p = static_cast<std::uint8_t>(v);
    } else {
        // A 3-byte pixel is the value's low three bytes in memory order.
#if SDL_BYTEORDER == SDL_BIG_ENDIAN
        std::memcpy(p, reinterpret_cast<const std::uint8_t*>(&v) + 1, 3);
#else
        std::memcpy(p, &v, 3);
#endif
    }
}

}  // namespace

void Scaler::setup(int out_w, int out_h, int src_w, int src_h) {
    src_w_ = src_w;
    src_h_ = src_h;
    dest_ = fit(out_w, out_h, src_w);
    col_ = nearest(dest_.w, src_w);
    row_ = nearest(dest_.h, src_h);
    col_start_ = starts(col_, src_w);
    row_start_ = starts(row_, src_h);
}

Rect Scaler::cover(Rect r) const {
    const int x0 = col_start_[static_cast<std::size_t>(r.x)], x1 = col_start_[static_cast<std::size_t>(r.x + r.w)];
    const int y0 = row_start_[static_cast<std::size_t>(r.y)], y1 = row_start_[static_cast<std::size_t>(r.y + r.h)];
    return {dest_.x + x0, dest_.y + y0, x1 - x0, y1 - y0};
}

void Scaler::paint(const std::uint8_t* frame, Rect r, void* pixels, int pitch, int bytes_per_pixel,
                   const std::uint32_t* pal) const {
    auto* p = static_cast<std::uint8_t*>(pixels);
    switch (bytes_per_pixel) {
    case 4: paint_as<4>(frame, r, p, pitch, pal); break;
    case 3: paint_as<3>(frame, r, p, pitch, pal); break;
    case 2: paint_as<2>(frame, r, p, pitch, pal); break;
    case 1: paint_as<1>(frame, r, p, pitch, pal); break;
    default: break;
    }
}

template <int B>
void Scaler::paint_as(const std::uint8_t* frame, Rect r, std::uint8_t* pixels, int pitch,
                      const std::uint32_t* pal) const {
    const Rect c = cover(r);
    if (c.w <= 0 || c.h <= 0) return;
    const int dx0 = c.x - dest_.x;
    const std::size_t bytes = static_cast<std::size_t>(c.w) * B;
    const std::uint8_t* made = nullptr;  // the last row converted, and its source row
    int made_src = -1;
    for (int y = c.y; y < c.y + c.h; ++y) {
        std::uint8_t* d = pixels + static_cast<std::ptrdiff_t>(y) * pitch + static_cast<std::ptrdiff_t>(c.x) * B;
        const int sy = row_[static_cast<std::size_t>(y - dest_.y)];
        if (sy == made_src) {
            std::memcpy(d, made, bytes);
            continue;
        }
        const std::uint8_t* src = frame + static_cast<std::size_t>(sy) * src_w_;
        const int* col = col_.data() + dx0;
        for (int x = 0; x < c.w; ++x) store<B>(d + static_cast<std::ptrdiff_t>(x) * B, pal[src[col[x]] & 15]);
        made = d;
        made_src = sy;
    }
}

}  // namespace present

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

    // events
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
    void screenshot();
    void show_title();

    // output
    void tend_audio();
    bool present_pending() const;
    void present();
    bool present_surface();
    void upload(const pc::Machine::Screen& s);
    void draw();

    Options opts;
    pc::Machine& m;
    std::unique_ptr<ScriptPlayer> player;
    bool took_over = false;  // the script ended and the player took over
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

    SDL_Scancode held = SDL_SCANCODE_UNKNOWN;  // the keyboard's key down, if it holds one
    KeyHolds holds;
    Gamepads pads;
    bool captured = false;
    bool game_captured = false;  // taken because the program began reading the mouse
    std::uint64_t seen_polls = 0;
    std::int64_t last_poll_wall = 0;
    unsigned buttons = 0;

    std::string title;
    std::string notice;
    std::int64_t notice_until = 0;
    bool closed = false;
};

void WindowHost::Impl::open() {
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
    SDL_SetHint(SDL_HINT_VIDEO_MINIMIZE_ON_FOCUS_LOSS, "0");
    // Without a display SDL would fall back to a driver that shows nothing;
    // only the user can ask for those (SDL_VIDEODRIVER).
    if (!SDL_getenv("SDL_VIDEODRIVER")) {
        std::string drivers;
        for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
            std::string name = SDL_GetVideoDriver(i);
            if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
            // Wayland cannot connect without these and says so on stderr.
            if (name == "wayland" && !SDL_getenv("WAYLAND_DISPLAY") && !SDL_getenv("XDG_RUNTIME_DIR"))
                continue;
            drivers += (drivers.empty() ? "" : ",") + name;
        }
        if (!drivers.empty()) SDL_SetHint(SDL_HINT_VIDEODRIVER, drivers.c_str());
    }
    if (SDL_Init(SDL_INIT_VIDEO) != 0) throw std::runtime_error(std::string("no display: ") + SDL_GetError());
    sdl_up = true;

    int scale = opts.scale;
    if (scale <= 0) {
        scale = 2;
        SDL_Rect usable;
        if (SDL_GetDisplayUsableBounds(0, &usable) == 0)
            while (scale > 1 && (logical_w * scale > usable.w || logical_h * scale > usable.h)) --scale;
    }
    Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
    windowed = {SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, logical_w * scale, logical_h * scale};
    SDL_Rect at = windowed;
    if (opts.fullscreen) {
        flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
        // Made at the desktop's place and size, so that it is right with no
        // window manager too (see toggle_fullscreen); back in a window it is
        // sized by hand, as nothing says yet whether a manager is there.
        resize_by_hand = SDL_GetDisplayBounds(0, &at) == 0;
        if (!resize_by_hand) at = windowed;
    }
    window = SDL_CreateWindow(title_plain, at.x, at.y, at.w, at.h, flags);
    if (!window) throw std::runtime_error(SDL_GetError());
    watch.attach(window);
    title = title_plain;
    SDL_SetWindowMinimumSize(window, logical_w / 2, logical_h / 2);
    gate.attach(window);

    // X11 puts a surface on the screen with XShm, a rectangle at a time;
    // SDL's default there is a GL texture, recomposited whole every time.
    if (std::string(SDL_GetCurrentVideoDriver()) == "x11") SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    use_surface = SDL_GetWindowSurface(window) != nullptr;
    if (use_surface) {
        // At once, not at the first due(): black until the program draws.
        present_surface();
    } else {
        renderer = SDL_CreateRenderer(window, -1, 0);
        if (!renderer) renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (!renderer) throw std::runtime_error(SDL_GetError());
        for (int i = 0; i < 16; ++i)
            lut[i] = 0xFF000000u | static_cast<std::uint32_t>(vga_palette[i][0]) << 16 |
                     static_cast<std::uint32_t>(vga_palette[i][1]) << 8 | vga_palette[i][2];
        draw();
    }
    open_audio();
    // After the first frame: with a udev and HID scan behind it, it may take a while.
    SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void WindowHost::Impl::open_audio() {
    if (opts.mute) return;
    speaker = std::make_unique<SpeakerStream>(audio_rate, audio_timing);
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

void WindowHost::Impl::close() {
    pulse.reset();
    close_audio_device();
    if (texture) SDL_DestroyTexture(texture);
    texture = nullptr;
    if (renderer) SDL_DestroyRenderer(renderer);
    renderer = nullptr;
    gate.detach();
    if (window) SDL_DestroyWindow(window);
    window = nullptr;
    surface = nullptr;
    captured = false;
    pads.close();
    // SDL closes its X connections with Xlib's own handler put back, which
    // exits on the errors still due about a window destroyed elsewhere:
    // those connections are left to the process's end.
    if (sdl_up && !watch.gone()) SDL_Quit();
    sdl_up = false;
    watch.detach();
}

// --- pacing ---

void WindowHost::Impl::anchor() {
    wall0 = wall_ns();
    virt0 = m.now_ns();
    anchored = true;
    if (speaker) speaker->set_clock(static_cast<std::int64_t>(virt0) - wall0 - audio_delay_ns);
}

std::int64_t WindowHost::Impl::ahead() const {
    return static_cast<std::int64_t>(m.now_ns() - virt0) - (wall_ns() - wall0);
}

void WindowHost::Impl::sleep_while_ahead() {
    for (;;) {
        std::int64_t a = ahead();
        if (a <= 0) {
            if (a < -max_lag_ns) anchor();
            return;
        }
        // A plain sleep: the program stands still meanwhile, so an event
        // taken now reaches it at the same moment as one taken after the
        // sleep, and waiting on events would pump them several times a slice.
        std::this_thread::sleep_for(std::chrono::nanoseconds(a));
    }
}

void WindowHost::Impl::catch_up() {
    // Idle time passes as one step; due() must not run inside it, or it
    // would handle events ahead of the one the caller holds.
    std::int64_t a = ahead();
    if (a < -max_idle_gap_ns) {
        anchor();
        a = 0;
    }
    m.set_deadline(pc::never);
    // To the next whole millisecond at least: input comes on those.
    const std::uint64_t lag = a < 0 ? static_cast<std::uint64_t>(-a) : 0;
    m.wait_until(std::min(whole_ms(m.now_ns() + lag + 999'999), script_moment()));
    next_deadline();
}

void WindowHost::Impl::next_deadline() {
    m.set_deadline(std::min(whole_ms(m.now_ns() + slice_ns), script_moment()));
}

void WindowHost::Impl::run_script() {
    if (!replaying()) return;
    player->run_due(m);
    if (player->done() && !took_over) {
        took_over = true;
        sayf("%s ends at %s s of emulated time; the game is yours", opts.keys_file.c_str(),
             script_seconds(m.now_ns()).c_str());
        notice = "Budkeep - the recording has ended: the game is yours";
        notice_until = wall_ns() + notice_ns;
        show_title();
    }
}

int WindowHost::Impl::wait_ms() const {
    if (holds.holding()) return held_wait_ms;  // the typematic repeat
    int ms = idle_wait_ms;
    std::int64_t now = wall_ns();
    // An open device rests once the silence has lasted long enough.
    if (sounding() && speaker->quiet()) {
        const std::uint64_t at = sounded_at + rest_after_ns();
        ms = std::min<std::int64_t>(ms, at > m.now_ns() ? ceil_ms(static_cast<std::int64_t>(at - m.now_ns())) + 1 : 1);
    }
    if (const std::uint64_t next = script_moment(); next != pc::never)
        ms = std::min<std::int64_t>(ms, ceil_ms(static_cast<std::int64_t>(next - m.now_ns()) - ahead()));
    if (present_pending()) ms = std::min(ms, ceil_ms(last_present + frame_ns - now));
    if (!notice.empty()) ms = std::min(ms, ceil_ms(notice_until - now));
    return std::max(ms, 1);
}

// --- events ---

void WindowHost::Impl::service() {
    pump();
    if (!replaying()) pads.apply(m, holds);
    follow_mouse_use();
    tend_audio();
    present();
    if (!notice.empty() && wall_ns() >= notice_until) {
        notice.clear();
        show_title();
    }
}

void WindowHost::Impl::pump() {
    const std::int64_t now = wall_ns();
    if (!pads.reading() && now - last_pump < pump_every_ns && !gate.worth_pumping()) return;
    last_pump = now;
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) handle(ev);
}

void WindowHost::Impl::handle(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_QUIT:
        closed = true;
        throw pc::Halt{0};
    case SDL_WINDOWEVENT:
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            closed = true;
            throw pc::Halt{0};
        case SDL_WINDOWEVENT_HIDDEN:
            // Or destroyed by another client: SDL tells no difference.
            if (watch.ask_gone()) {
                closed = true;
                throw pc::Halt{0};
            }
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            // The key-up goes elsewhere now; a held key would repeat forever.
            release_key();
            set_capture(false);
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESTORED:
            dirty = true;
            break;
        default:
            break;
        }
        break;
    case SDL_KEYDOWN:
        key_down(ev.key);
        break;
    case SDL_KEYUP:
        if (ev.key.keysym.scancode == held) release_key();
        break;
    case SDL_MOUSEBUTTONDOWN:
        mouse_button(ev.button, true);
        break;
    case SDL_MOUSEBUTTONUP:
        mouse_button(ev.button, false);
        break;
    case SDL_MOUSEMOTION:
        if (captured && !replaying()) m.mouse_motion(ev.motion.xrel, ev.motion.yrel);
        break;
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_CONTROLLERBUTTONDOWN:
        pads.handle(ev);
        break;
    default:
        break;
    }
}

void WindowHost::Impl::key_down(const SDL_KeyboardEvent& k) {
    // The machine repeats a held key at the PC's own typematic rate.
    if (k.repeat) return;
    const SDL_Scancode sc = k.keysym.scancode;
    const Uint16 mod = k.keysym.mod;
    if ((mod & KMOD_ALT) && (sc == SDL_SCANCODE_RETURN || sc == SDL_SCANCODE_KP_ENTER)) {
        toggle_fullscreen();
        return;
    }
    if ((mod & KMOD_CTRL) && sc == SDL_SCANCODE_F5) {
        screenshot();
        return;
    }
    if ((mod & KMOD_CTRL) && sc == SDL_SCANCODE_F10) {
        set_capture(false);
        game_captured = false;
        return;
    }
    // A script plays alone: what the player types would change the run.
    std::uint16_t word = bios_key(k.keysym.sym, sc, mod);
    if (!word || replaying()) return;
    holds.press(KeyHolds::keyboard, word);
    holds.settle(m);
    held = sc;
}

void WindowHost::Impl::release_key() {
    if (held == SDL_SCANCODE_UNKNOWN) return;
    holds.set(KeyHolds::keyboard, 0);
    holds.settle(m);
    held = SDL_SCANCODE_UNKNOWN;
}

void WindowHost::Impl::mouse_button(const SDL_MouseButtonEvent& b, bool down) {
    if (!captured) {
        // The click that captures the mouse is the window's, not the game's.
        if (down && b.button == SDL_BUTTON_LEFT) {
            set_capture(true);
            game_captured = false;
        }
        return;
    }
    unsigned bit = b.button == SDL_BUTTON_LEFT ? 1u : b.button == SDL_BUTTON_RIGHT ? 2u
                 : b.button == SDL_BUTTON_MIDDLE ? 4u : 0u;
    if (!bit || replaying()) return;
    buttons = down ? (buttons | bit) : (buttons & ~bit);
    m.mouse_buttons(buttons);
}

// A battle reads the mouse every frame; the menus and the shop never do. The
// mouse is taken when the reading starts and given back a second after it
// stops, unless the player took or released it by hand meanwhile.
void WindowHost::Impl::follow_mouse_use() {
    constexpr std::int64_t pause_ns = 1'000'000'000;
    if (replaying()) return;
    const std::int64_t now = wall_ns();
    if (m.mouse.polls != seen_polls) {
        const bool starting = now - last_poll_wall > pause_ns;
        seen_polls = m.mouse.polls;
        last_poll_wall = now;
        if (starting && !captured && (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS)) {
            set_capture(true);
            game_captured = captured;
        }
    } else if (game_captured && now - last_poll_wall > pause_ns) {
        game_captured = false;
        set_capture(false);
    }
}

void WindowHost::Impl::set_capture(bool on) {
    on = on && opts.mouse && window;
    if (on == captured) return;
    if (SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE) != 0 && on) return;
    captured = on;
    if (!on && buttons) {
        buttons = 0;
        m.mouse_buttons(0);
    }
    show_title();
}

// SDL asks the window manager for fullscreen and takes the window to be the
// desktop's size from then on, back in a window too. With no manager (a bare
// X server) nobody resizes it: the picture was laid out for a size the
// window did not have, shifted and cut, until the window was resized. There
// the window is moved and sized by hand, both ways. A manager frames its
// windows, and does all that itself.
void WindowHost::Impl::toggle_fullscreen() {
    if (!(SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN)) {
        int top = 0, left = 0, bottom = 0, right = 0;
        const bool framed = SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) == 0 &&
                            (top | left | bottom | right) != 0;
        resize_by_hand = std::string(SDL_GetCurrentVideoDriver()) == "x11" && !framed;
        SDL_GetWindowPosition(window, &windowed.x, &windowed.y);
        SDL_GetWindowSize(window, &windowed.w, &windowed.h);
        SDL_Rect desk;
        if (resize_by_hand && SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &desk) == 0) {
            SDL_SetWindowPosition(window, desk.x, desk.y);
            SDL_SetWindowSize(window, desk.w, desk.h);
        }
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(window, 0);
        if (resize_by_hand) {
            SDL_SetWindowSize(window, windowed.w, windowed.h);
            SDL_SetWindowPosition(window, windowed.x, windowed.y);
        }
    }
    dirty = true;
}

void WindowHost::Impl::screenshot() {
    namespace fs = std::filesystem;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    const fs::path dir(opts.data_dir);
    fs::path path = dir / ("budkeep-" + std::string(stamp) + ".png");
    std::error_code ec;
    for (int n = 2; fs::exists(path, ec); ++n)
        path = dir / ("budkeep-" + std::string(stamp) + "-" + std::to_string(n) + ".png");

    auto s = m.screen();
    std::string err;
    if (write_png(path.string(), s.width, s.height, s.pixels, &err)) {
        notice = "Budkeep - screenshot " + path.filename().string();
    } else {
        say(err);
        notice = "Budkeep - screenshot failed";
    }
    notice_until = wall_ns() + notice_ns;
    show_title();
}

void WindowHost::Impl::show_title() {
    std::string want = !notice.empty() ? notice : captured ? title_captured : title_plain;
    if (want == title || !window) return;
    title = want;
    SDL_SetWindowTitle(window, title.c_str());
}

// --- output ---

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

bool WindowHost::Impl::present_pending() const { return dirty || m.screen_generation() != shown_gen; }

void WindowHost::Impl::present() {
    if (!present_pending()) return;
    std::int64_t now = wall_ns();
    if (now - last_present < frame_ns) return;  // the caller comes back soon enough
    last_present = now;
    if (use_surface) {
        dirty = !present_surface();
        return;
    }
    if (m.screen_generation() != shown_gen) {
        shown_gen = m.screen_generation();
        upload(m.screen());
    }
    draw();
    dirty = false;
}

// False when there was no surface to paint (minimised, say): try again.
bool WindowHost::Impl::present_surface() {
    SDL_Surface* s = SDL_GetWindowSurface(window);
    if (!s || s->w <= 0 || s->h <= 0) return false;
    const pc::Machine::Screen scr = m.screen();
    const std::uint64_t since = shown_gen;
    shown_gen = m.screen_generation();
    const std::size_t size = static_cast<std::size_t>(scr.width) * scr.height;
    const bool full = dirty || s != surface || s->w != surface_w || s->h != surface_h ||
                      s->format->format != surface_format || scr.width != scaler.src_w() ||
                      scr.height != scaler.src_h() || shown.size() != size;
    if (full) {
        surface = s;
        surface_w = s->w;
        surface_h = s->h;
        surface_format = s->format->format;
        for (int i = 0; i < 16; ++i)
            surface_lut[i] = SDL_MapRGB(s->format, vga_palette[i][0], vga_palette[i][1], vga_palette[i][2]);
        scaler.setup(s->w, s->h, scr.width, scr.height);
        changed.assign(1, {0, 0, scr.width, scr.height});
        shown.assign(scr.pixels, scr.pixels + size);
    } else {
        present::touched_rows(m, since, scr.height, look);
        present::changes(shown.data(), scr.pixels, scr.width, scr.height, changed, look.data());
        if (changed.empty()) return true;
        // Only what changed: a whole frame's copy would cost more than the rest of a present.
        for (const present::Rect& r : changed)
            for (int y = r.y; y < r.y + r.h; ++y) {
                const std::size_t at = static_cast<std::size_t>(y) * scr.width + r.x;
                std::memcpy(shown.data() + at, scr.pixels + at, static_cast<std::size_t>(r.w));
            }
    }

    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0) return false;
    if (full) SDL_FillRect(s, nullptr, SDL_MapRGB(s->format, 0, 0, 0));
    sent.clear();
    for (const present::Rect& r : changed) {
        scaler.paint(shown.data(), r, s->pixels, s->pitch, s->format->BytesPerPixel, surface_lut);
        const present::Rect c = scaler.cover(r);
        if (c.w > 0 && c.h > 0) sent.push_back({c.x, c.y, c.w, c.h});
    }
    if (SDL_MUSTLOCK(s)) SDL_UnlockSurface(s);
    if (full) return SDL_UpdateWindowSurface(window) == 0;
    if (!sent.empty()) SDL_UpdateWindowSurfaceRects(window, sent.data(), static_cast<int>(sent.size()));
    return true;
}

void WindowHost::Impl::upload(const pc::Machine::Screen& s) {
    if (!texture || tex_w != s.width || tex_h != s.height) {
        if (texture) SDL_DestroyTexture(texture);
        texture = SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    s.width, s.height);
        tex_w = tex_h = 0;
        if (!texture) return;
        SDL_SetTextureScaleMode(texture, SDL_ScaleModeNearest);
        tex_w = s.width;
        tex_h = s.height;
    }
    void* pixels;
    int pitch;
    if (SDL_LockTexture(texture, nullptr, &pixels, &pitch) != 0) return;
    for (int y = 0; y < s.height; ++y) {
        const std::uint8_t* src = s.pixels + static_cast<std::size_t>(y) * s.width;
        auto* dst = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(pixels) + y * pitch);
        for (int x = 0; x < s.width; ++x) dst[x] = lut[src[x] & 15];
    }
    SDL_UnlockTexture(texture);
}

void WindowHost::Impl::draw() {
    int out_w = 0, out_h = 0;
    SDL_GetRendererOutputSize(renderer, &out_w, &out_h);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    if (texture && tex_w > 0) {
        // Every mode fills a 4:3 frame: 640 x 350, 200 and 400 stretch to 480.
        const present::Rect r = present::fit(out_w, out_h, tex_w);
        SDL_Rect dst{r.x, r.y, r.w, r.h};
        SDL_RenderCopy(renderer, texture, nullptr, &dst);
    }
    SDL_RenderPresent(renderer);
}

// --- the host interface ---

WindowHost::WindowHost(const Options& opts, pc::Machine& m) : impl_(std::make_unique<Impl>(opts, m)) {
    if (!opts.tone_log_file.empty()) {
        std::string err;
        impl_->tones = std::make_unique<ToneLog>(opts.tone_log_file, err);
        if (!err.empty()) throw std::runtime_error(err);
    }
    impl_->open();
}

WindowHost::~WindowHost() = default;

// A signal, --max-time or the window destroyed ends the run as the
// window's close does.
void WindowHost::Impl::look_up() {
    if (stop_requested() || watch.gone() || (opts.max_time_ns && m.now_ns() >= *opts.max_time_ns)) {
        closed = true;
        throw pc::Halt{0};
    }
    if (recorder) recorder->look_up(m);
}

void WindowHost::play(std::vector<ScriptEvent> script) {
    if (script.empty()) return;
    Impl& w = *impl_;
    w.player = std::make_unique<ScriptPlayer>(std::move(script), w.opts.keys_file, w.opts.shots_dir);
    // However many lines share one moment, a signal or the close button
    // ends the run between two of them.
    w.player->before_line = [&w](pc::Machine&) {
        if (stop_requested()) {
            w.closed = true;
            throw pc::Halt{0};
        }
        if (const std::int64_t now = wall_ns(); now - w.line_pump >= line_pump_ns) {
            w.line_pump = now;
            w.pump();
        }
    };
}

void WindowHost::set_recorder(Recorder* r) { impl_->recorder = r; }

void WindowHost::due(pc::Machine& m) {
    Impl& w = *impl_;
    if (w.speaker) w.speaker->set_horizon(m.now_ns());
    w.look_up();
    if (!w.anchored) w.anchor();
    w.sleep_while_ahead();
    w.run_script();
    w.service();
    w.next_deadline();
}

void WindowHost::key_wait(pc::Machine& m) {
    Impl& w = *impl_;
    if (!w.anchored) w.anchor();
    if (w.speaker) w.speaker->set_horizon(pc::never);
    for (;;) {
        w.look_up();
        // A script's key is typed at the wait's own moment, as headless,
        // whatever the wall clock did meanwhile.
        if (w.replaying() && w.player->run_on_wait(m)) {
            w.run_script();
            w.service();
            if (m.key_waiting()) return;
            continue;
        }
        w.catch_up();
        w.run_script();
        w.service();
        if (m.key_waiting()) return;
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, w.wait_ms())) {
            w.catch_up();
            w.handle(ev);
            // The program takes the key at the moment it came, as a replay gives it.
            if (m.key_waiting()) return;
        }
    }
}

void WindowHost::speaker(std::uint64_t t_ns, std::uint16_t divisor) {
    Impl& w = *impl_;
    if (w.tones) w.tones->change(t_ns, divisor);
    if (!w.speaker) return;
    if (!w.speaker->change(t_ns, divisor)) ++w.lost_changes;
    // A device closed for the silence is opened at once, not at the end of the slice.
    if (divisor && !w.sounding()) w.m.set_deadline(t_ns);
}

void WindowHost::console(std::string_view text) { console_write(text); }

void WindowHost::warn(std::string_view line) {
    say(line);
    // Whoever plays in a window may never see stderr.
    impl_->notice = "Budkeep - " + printable(line);
    impl_->notice_until = wall_ns() + notice_ns;
    impl_->show_title();
}

bool WindowHost::finish(pc::Machine& m) {
    Impl& w = *impl_;
    bool ok = !(w.player && w.player->failed());
    std::string err;
    if (w.tones && !w.tones->finish(err)) {
        say(err);
        ok = false;
    }
    if (w.speaker && w.sounding() && !w.closed) {
        // What is left to play is a device period or two, unless the device
        // has yet to start; the program's end is not kept waiting for that.
        const std::int64_t give_up = wall_ns() + 500'000'000;
        const bool tail = !w.speaker->quiet();
        while (!w.speaker->quiet() && wall_ns() < give_up) SDL_Delay(5);
        if (tail) SDL_Delay(20);  // the device's and the server's own buffers
    }
    if (w.lost_changes)
        std::fprintf(stderr, "budkeep: the sound device stalled; %llu speaker changes were not played\n",
                     static_cast<unsigned long long>(w.lost_changes));
    w.close();
    return ok;
}

void WindowHost::capture_mouse(bool on) { impl_->set_capture(on); }

}  // namespace host
