// SDL's events: keys, the mouse and its capture, the controllers, the
// close button, fullscreen, screenshots and the title.
#include "host/window/window_impl.h"

namespace host {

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
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            dirty = true;
            keep_scale();
            break;
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_EXPOSED:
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
        save_setting("fullscreen", SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN ? "on" : "off");
        return;
    }
    if ((mod & KMOD_CTRL) && sc == SDL_SCANCODE_F5) {
        screenshot();
        return;
    }
    // Ctrl+F2 to F4 give the program nothing it reads.
    if ((mod & KMOD_CTRL) && (sc == SDL_SCANCODE_F2 || sc == SDL_SCANCODE_F3 || sc == SDL_SCANCODE_F4)) {
        change_volume(sc == SDL_SCANCODE_F2 ? -10 : sc == SDL_SCANCODE_F3 ? 10 : 0, sc == SDL_SCANCODE_F4);
        return;
    }
    if ((mod & KMOD_CTRL) && sc == SDL_SCANCODE_F10) {
        set_capture(false);
        game_captured = false;
        return;
    }
    // A script plays alone: what the player types would change the run.
    std::uint16_t word = 0;
    if (const char* name = host_key_name(sc); name && !bindings.empty()) word = bindings.word(name, m.aiming());
    if (!word) word = bios_key(k.keysym.sym, sc, mod);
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

// A window resized by the player opens about that size the next time. The
// program's own sizes are its scale's already, but for the fullscreen one,
// which may still be told just after the window left it.
void WindowHost::Impl::keep_scale() {
    if (SDL_GetWindowFlags(window) & (SDL_WINDOW_FULLSCREEN | SDL_WINDOW_MINIMIZED)) return;
    if (wall_ns() - opened_at < settle_ns) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    SDL_Rect desk;
    if (w <= 0 || h <= 0 ||
        (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(window), &desk) == 0 && w == desk.w && h == desk.h))
        return;
    const int s = std::clamp(std::min(w / logical_w, h / logical_h), 1, 16);
    if (s == kept_scale) return;
    kept_scale = s;
    save_setting("scale", std::to_string(s));
}

void WindowHost::Impl::screenshot() {
    namespace fs = std::filesystem;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    // The settings file's screenshot-dir, else beside the game's files.
    const auto from = opts.origin.find("screenshot-dir");
    const bool own = from != opts.origin.end() && from->second.rfind("file ", 0) == 0;
    const fs::path dir(own ? opts.shots_dir : opts.data_dir);
    fs::path path = dir / ("budkeep-" + std::string(stamp) + ".png");
    std::error_code ec;
    for (int n = 2; fs::exists(path, ec); ++n)
        path = dir / ("budkeep-" + std::string(stamp) + "-" + std::to_string(n) + ".png");

    auto s = m.screen();
    std::string err;
    if (write_png(path.string(), s.width, s.height, s.pixels, &err)) {
        show_notice("Budkeep - screenshot " + path.filename().string());
    } else {
        say(err);
        show_notice("Budkeep - screenshot failed");
    }
}

void WindowHost::Impl::show_notice(std::string text) {
    notice = std::move(text);
    notice_until = wall_ns() + notice_ns;
    show_title();
}

void WindowHost::Impl::change_volume(int by, bool toggle_mute) {
    const bool was_muted = muted;
    const int was = volume;
    if (toggle_mute) {
        muted = !muted;
    } else {
        // Changing the volume is wanting to hear it.
        muted = false;
        volume = std::clamp(volume + by, 0, 100);
    }
    if (speaker) speaker->set_volume(heard_volume());
    show_notice(muted ? "Budkeep - muted" : "Budkeep - volume " + std::to_string(volume) + "%");
    if (volume != was) save_setting("volume", std::to_string(volume));
    if (muted != was_muted) save_setting("mute", muted ? "on" : "off");
}

void WindowHost::Impl::show_title() {
    std::string want = !notice.empty()   ? notice
                       : !progress.empty() ? progress
                       : captured          ? title_captured
                                           : title_plain;
    if (want == title || !window) return;
    title = want;
    SDL_SetWindowTitle(window, title.c_str());
}

}  // namespace host
