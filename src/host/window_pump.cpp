#include "host/window_pump.h"

#include <SDL_events.h>
#include <SDL_syswm.h>

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace host {

void PumpGate::attach(SDL_Window* window) {
    detach();
#if defined(SDL_VIDEO_DRIVER_X11) && defined(__linux__)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!window || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    // The library SDL loaded for the window (none is loaded on its account),
    // held until detached: SDL may unload it first.
    lib_ = dlopen("libX11.so.6", RTLD_LAZY | RTLD_NOLOAD);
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

}  // namespace host
