// The watch on the window's destruction: only an error about the window
// itself may be taken for it, and it must be asked of the server when SDL
// says no more than "hidden". Any other error still reaches the handler
// that was there before, and that handler is back once the watch ends.
// usage: window_watch (on a display of its own; exit 1 on a fault)
#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

#include "host/window/pump.h"

namespace {

int faults = 0;

void check(bool ok, const char* what) {
    std::printf("%s: %s\n", ok ? "ok" : "FAIL", what);
    if (!ok) ++faults;
}

int errors_before = 0;
unsigned long last_resource = 0;

int count_error(Display*, XErrorEvent* e) {
    ++errors_before;
    last_resource = e->resourceid;
    return 0;
}

// The id of a window that another client made and destroyed.
Window dead_window(Display* other) {
    Window w = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 8, 8, 0, 0, 0);
    XDestroyWindow(other, w);
    XSync(other, False);
    return w;
}

bool exists(Display* d, Window w) {
    Window root;
    int x, y;
    unsigned width, height, border, depth;
    return XGetGeometry(d, w, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

}  // namespace

int main() {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "window_watch: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* w = SDL_CreateWindow("window watch", 0, 0, 64, 64, SDL_WINDOW_SHOWN);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    Display* other = XOpenDisplay(nullptr);
    if (!w || !SDL_GetWindowWMInfo(w, &info) || !other) {
        std::fprintf(stderr, "window_watch: %s\n", other ? SDL_GetError() : "no second connection");
        return 1;
    }
    Display* d = info.info.x11.display;
    const Window ours = info.info.x11.window;
    // In place of SDL's, which would end the process.
    XSetErrorHandler(count_error);
    host::WindowWatch watch;
    watch.attach(w);

    const Window theirs = dead_window(other);
    check(!exists(d, theirs) && errors_before == 1 && last_resource == theirs,
          "an error about another window reaches the handler before");
    check(!watch.gone(), "which is no sign of ours gone");

    SDL_HideWindow(w);
    check(!watch.ask_gone() && exists(d, ours), "hidden is not gone");
    SDL_ShowWindow(w);

    XDestroyWindow(other, ours);
    XSync(other, False);
    check(watch.ask_gone(), "destroyed by another client: asked, gone");
    check(watch.gone(), "and known from then on");
    SDL_DestroyWindow(w);
    XSync(d, False);
    check(errors_before == 1, "no error about the window reaches the handler before, its second destruction's too");

    watch.detach();
    check(XSetErrorHandler(nullptr) == count_error, "detached: the handler before is back");
    check(!watch.gone(), "detached: gone no more");
    XCloseDisplay(other);
    SDL_Quit();
    return faults ? 1 : 0;
}
