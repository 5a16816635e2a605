// The window backend: opening and closing the window, and the host
// interface the emulated PC calls.
#include "host/window/window_impl.h"

namespace host {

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
    kept_scale = scale;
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
    opened_at = wall_ns();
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


void WindowHost::Impl::close() {
    pulse.reset();
    close_audio_device();
    if (big) SDL_DestroyTexture(big);
    big = nullptr;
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


// --- the host interface ---

WindowHost::WindowHost(const Options& opts, pc::Machine& m) : impl_(std::make_unique<Impl>(opts, m)) {
    std::string why;
    auto b = Bindings::make(opts.keys_preset, opts.bindings, why);
    if (!b) throw std::runtime_error("key bindings: " + why);
    impl_->bindings = std::move(*b);
    impl_->pads.bind(impl_->bindings);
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
void WindowHost::Impl::must_end() {
    if (stop_requested() || watch.gone() || (opts.max_time_ns && m.now_ns() >= *opts.max_time_ns)) {
        closed = true;
        throw pc::Halt{0};
    }
}

void WindowHost::Impl::look_up() {
    must_end();
    if (recorder) recorder->look_up(m);
}

void WindowHost::play(std::vector<ScriptEvent> script) {
    if (script.empty()) return;
    Impl& w = *impl_;
    if (w.opts.resume) {
        w.resuming = true;
        w.resume_wall0 = wall_ns();
        for (const ScriptEvent& ev : script) {
            if (ev.when != ScriptEvent::When::at) continue;
            if (ev.kind == ScriptEvent::Kind::end) w.resume_end_ns = ev.ns;
        }
    }
    w.player = std::make_unique<ScriptPlayer>(std::move(script), w.opts.keys_file, w.opts.shots_dir);
    if (w.resuming) w.player->hash_every(resume_hash_every_ns);
    // However many lines share one moment, a signal or the close button
    // ends the run between two of them.
    w.player->before_line = [&w](pc::Machine&) {
        if (stop_requested()) {
            w.closed = true;
            throw pc::Halt{0};
        }
        w.between_lines();
    };
}

void WindowHost::on_take_over(std::function<void()> f) { impl_->on_take_over = std::move(f); }

void WindowHost::on_setting_changed(std::function<void(const std::string&, const std::string&)> f) {
    if (f) impl_->save_setting = std::move(f);
}

void WindowHost::set_recorder(Recorder* r) { impl_->recorder = r; }

void WindowHost::due(pc::Machine& m) {
    Impl& w = *impl_;
    if (w.fast()) {
        w.fast_look_up();
        w.run_script();
        if (w.fast()) {
            w.between_lines();
            w.next_deadline();
            return;
        }
    }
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
    struct Waiting {
        bool& on;
        explicit Waiting(bool& b) : on(b) { on = true; }
        ~Waiting() { on = false; }
    } waiting(w.in_key_wait);
    if (w.fast()) {
        w.fast_wait();
        if (m.key_waiting()) return;
    }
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
    // A resume's replay is not heard: the take-over hands on the speaker as it stands.
    if (!w.speaker || w.fast()) return;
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
