// What the window backend asks of the X connection under SDL: whether its
// event pump would find anything, and whether another client destroyed the
// window. Through the libX11 that SDL loaded; none is linked in.
#pragma once

#include <SDL_video.h>

namespace host {

// On X a pump costs several reads of the connection and a round of SDL's
// locks; in a battle it runs every slice, and most slices bring no event.
class PumpGate {
public:
    // The window's connection, where it is an X one.
    void attach(SDL_Window* window);
    void detach();
    ~PumpGate() { detach(); }
    // False only when it is known that nothing waits: no event in SDL's
    // queue, in Xlib's, or on the connection. Other window systems: true.
    bool worth_pumping() const;

private:
    void* lib_ = nullptr;
    void* display_ = nullptr;
    int (*pending_)(void*) = nullptr;
};

// A window destroyed by another client (xdotool windowclose, some window
// managers), not asked to close: SDL is not told, and its next request on
// the window draws an X error, for which Xlib's default handler prints a
// report and exits with status 1. While attached, errors about this window
// are taken as its destruction; any other goes on to the handler before.
// One window at a time: the handler is the process's.
class WindowWatch {
public:
    void attach(SDL_Window* window);
    // Last, after SDL_Quit: up to then SDL's requests on a destroyed window
    // draw errors. (SDL_Quit puts Xlib's handler back before it closes its
    // connections: with the window gone, leave them to the process's end.)
    void detach();
    ~WindowWatch() { detach(); }
    // Whether an error about the window has come.
    bool gone() const;
    // Asks the server (a round trip): SDL takes the destruction for the
    // window hidden, and may make no request on it that would tell.
    bool ask_gone();

private:
    void* lib_ = nullptr;
    void* display_ = nullptr;
};

}  // namespace host
