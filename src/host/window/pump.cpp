#include "host/window/pump.h"

#include <SDL_events.h>
#include <SDL_syswm.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

#include <atomic>

namespace host {

#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
namespace {

using ErrorHandler = int (*)(Display*, XErrorEvent*);

// The handler is the process's, and Xlib calls it on whichever thread reads
// a connection. SDL's second connection, which wakes its waits with a
// message to the window, draws an error too.
std::atomic<unsigned long> watched_window{0};
std::atomic<bool> window_gone{false};
ErrorHandler before = nullptr;  // SDL's: it restores the screen's mode, then exits

int on_x_error(Display* d, XErrorEvent* e) {
    if (watched_window && e->resourceid == watched_window &&
        (e->error_code == BadWindow || e->error_code == BadDrawable)) {
        window_gone = true;
        return 0;
    }
    return before ? before(d, e) : 0;
}

template <typename F>
F x_function(void* lib, const char* name) {
    return lib ? reinterpret_cast<F>(dlsym(lib, name)) : nullptr;
}

// The library SDL loaded for an X11 window (none is loaded on its account),
// to be held until detached: SDL may unload it first. nullptr elsewhere.
void* x11_of(SDL_Window* window, SDL_SysWMinfo& info) {
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return nullptr;
    return dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
}

}  // namespace
#endif

void PumpGate::attach(SDL_Window* window) {
    detach();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
    SDL_SysWMinfo info;
    lib_ = x11_of(window, info);
    if (!lib_) return;
    pending_ = reinterpret_cast<int (*)(void*)>(dlsym(lib_, "XPending"));
    if (pending_) display_ = info.info.x11.display;
#else
    (void)window;
#endif
}

void PumpGate::detach() {
    display_ = nullptr;
    pending_ = nullptr;
#if defined(__linux__)
    if (lib_) dlclose(lib_);
#endif
    lib_ = nullptr;
}

bool PumpGate::worth_pumping() const {
    if (!display_) return true;
    // XPending flushes what SDL queued for the server, then reads what came
    // in: one read, where a pump makes several.
    return SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || pending_(display_) > 0;
}

void WindowWatch::attach(SDL_Window* window) {
    detach();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
    SDL_SysWMinfo info;
    lib_ = x11_of(window, info);
    auto set_handler = x_function<decltype(&XSetErrorHandler)>(lib_, "XSetErrorHandler");
    if (!set_handler || watched_window) {
        detach();
        return;
    }
    display_ = info.info.x11.display;
    window_gone = false;
    watched_window = info.info.x11.window;
    before = set_handler(on_x_error);
#else
    (void)window;
#endif
}

void WindowWatch::detach() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
    if (display_) {
        auto set_handler = x_function<decltype(&XSetErrorHandler)>(lib_, "XSetErrorHandler");
        // A handler put in after ours, which may call ours, stays.
        if (ErrorHandler now = set_handler(before); now != on_x_error) set_handler(now);
        watched_window = 0;
    }
    if (lib_) dlclose(lib_);
#endif
    lib_ = nullptr;
    display_ = nullptr;
}

bool WindowWatch::gone() const { return display_ && window_gone; }

bool WindowWatch::ask_gone() {
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
    if (display_ && !window_gone) {
        if (auto geometry = x_function<decltype(&XGetGeometry)>(lib_, "XGetGeometry")) {
            Window root;
            int x, y;
            unsigned w, h, border, depth;
            geometry(static_cast<Display*>(display_), watched_window, &root, &x, &y, &w, &h, &border, &depth);
        }
    }
#endif
    return gone();
}

}  // namespace host
