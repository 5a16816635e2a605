// The window's event pump is skipped only while nothing waits: an X event
// on the connection and an event in SDL's own queue must each open the
// gate, and a pump that took them all must close it again.
// usage: pump_gate (on a display of its own; exit 1 on a fault)
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>
#include <functional>

#include "host/window/pump.h"

namespace {

int faults = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++faults;
}

// Whether cond holds within a second.
bool within_a_second(const std::function<bool()>& cond) {
    for (int i = 0; i < 100; ++i) {
        if (cond()) return true;
        SDL_Delay(10);
    }
    return cond();
}

void drain() {
    SDL_Event ev;
    while (SDL_PollEvent(&ev)) {
    }
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "pump_gate: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* w = SDL_CreateWindow("pump gate", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!w || !SDL_GetWindowWMInfo(w, &info)) {
        std::fprintf(stderr, "pump_gate: %s\n", SDL_GetError());
        return 1;
    }
    host::PumpGate gate;
    gate.attach(w);

    // The window's mapping and exposure come first.
    check(within_a_second([&] {
              drain();
              return !gate.worth_pumping();
          }),
          "closed once SDL has taken every event");

    // Another client's message, as a window manager's close request comes.
    Display* other = XOpenDisplay(nullptr);
    if (!other) {
        std::fprintf(stderr, "pump_gate: no second connection\n");
        return 1;
    }
    XEvent ev{};
    ev.xclient.type = ClientMessage;
    ev.xclient.window = info.info.x11.window;
    ev.xclient.message_type = XInternAtom(other, "BUDKEEP_TEST", False);
    ev.xclient.format = 32;
    XSendEvent(other, ev.xclient.window, False, NoEventMask, &ev);
    XSync(other, False);
    check(within_a_second([&] { return gate.worth_pumping(); }), "open for an X event on the connection");
    check(gate.worth_pumping(), "still open until a pump takes it");
    drain();
    check(!gate.worth_pumping(), "closed after the pump");

    SDL_Event user{};
    user.type = SDL_USEREVENT;
    SDL_PushEvent(&user);
    check(gate.worth_pumping(), "open for an event in SDL's queue");
    drain();
    check(!gate.worth_pumping(), "closed after the pump");

    XCloseDisplay(other);
    gate.detach();
    check(gate.worth_pumping(), "detached: always open");
    SDL_DestroyWindow(w);
    SDL_Quit();
    return faults ? 1 : 0;
}
