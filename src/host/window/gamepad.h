// Game controllers in the window: SDL's game-controller plumbing around
// the mapping and the shared key holds of input/pads.h, which the page
// uses too.
#pragma once

#include <SDL_events.h>
#include <SDL_gamecontroller.h>

#include <vector>

#include "host/input/bindings.h"
#include "host/input/pads.h"

namespace pc {
class Machine;
}

namespace host {

// The controllers plugged in. The owner has SDL_INIT_GAMECONTROLLER up,
// passes every event to handle() and calls apply() whenever it looks up
// its events; controllers plugged in before start come as events too.
class Gamepads {
public:
    Gamepads() = default;
    ~Gamepads() { close(); }
    Gamepads(const Gamepads&) = delete;
    Gamepads& operator=(const Gamepads&) = delete;

    // The controllers' buttons bound in b, those plugged in already too.
    void bind(const Bindings& b);
    // Plugged in, pulled out (its holds go at the next apply), a button
    // pressed (counted at the next apply even if let go before it).
    void handle(const SDL_Event& ev);
    // Puts the controllers on the holds while m is aiming; otherwise, and
    // for a controller pulled out, lets go of what they held. Outside the
    // battle SDL is not listening to them (see listen).
    void apply(pc::Machine& m, KeyHolds& holds);
    std::size_t count() const { return pads_.size(); }
    // Their state comes in with each pump of SDL's events.
    bool reading() const { return listening_ && !pads_.empty(); }
    // Closes the controllers, before SDL_Quit (which frees them itself).
    void close();

private:
    // SDL 2 waits for events by polling every millisecond while it listens
    // to a joystick (some 2 % of a core in a key wait). Back on, the
    // controllers are read afresh, those plugged in meanwhile included.
    void listen(bool on);
    void open(int index);

    struct Pad {
        SDL_GameController* controller;
        SDL_JoystickID id;
        PadMapping mapping;
        PadState pressed;  // buttons that went down since the last apply
    };
    std::vector<Pad> pads_;
    std::vector<SDL_JoystickID> gone_;
    Bindings bindings_;
    bool listening_ = true;
};

}  // namespace host
