// Whether SDL's event pump would find anything. On X a pump costs several
// reads of the connection and a round of SDL's locks; in a battle it runs
// every slice, and most slices bring no event.
#pragma once

#include <SDL_video.h>

namespace host {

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

}  // namespace host
