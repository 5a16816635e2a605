/*
 * Turns controller input into the shared key holds. Between two calls of apply(), handle() only
 * notes what SDL reports: pads opened, the ids of pads pulled out, and buttons that went down.
 * apply() then releases the holds of the lost pads, merges the noted presses with each pad's live
 * state, runs them through its mapping and settles the holds on the machine. A pad is known
 * throughout by its SDL instance id.
 */
#include "host/window/gamepad.h"

#include <SDL.h>

#include <algorithm>

#include "shell/platform/machine.h"

namespace host {

// The copy kept in bindings_ serves the pads that open() adds later.
void Gamepads::bind(const Bindings& b) {
    bindings_ = b;
    for (Pad& p : pads_) p.mapping = PadMapping(bindings_);
}

void Gamepads::open(int index) {
    // A device index shifts as controllers come and go, so the instance id is kept instead. The
    // same device can arrive both by its event and by the scan in listen(); the check on the id
    // keeps it to one entry, and so to one close.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
    if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) return;
    if (SDL_GameController* c = SDL_GameControllerOpen(index)) pads_.push_back({c, id, PadMapping(bindings_), {}});
}

void Gamepads::handle(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED:
        // Here which is a device index; in the removed and button events it is the instance id.
        open(ev.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == ev.cdevice.which; });
        if (it == pads_.end()) break;
        SDL_GameControllerClose(it->controller);
        // The holds are out of reach here, so the id waits in gone_ for the next apply().
        gone_.push_back(it->id);
        pads_.erase(it);
        break;
    }
    case SDL_CONTROLLERBUTTONDOWN: {
        auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == ev.cbutton.which; });
        if (it == pads_.end()) break;
        PadState& p = it->pressed;
        switch (ev.cbutton.button) {
        case SDL_CONTROLLER_BUTTON_DPAD_UP: p.up = true; break;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN: p.down = true; break;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT: p.left = true; break;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: p.right = true; break;
        case SDL_CONTROLLER_BUTTON_A: p.south = true; break;
        case SDL_CONTROLLER_BUTTON_X: p.west = true; break;
        case SDL_CONTROLLER_BUTTON_B: p.east = true; break;
        case SDL_CONTROLLER_BUTTON_START: p.start = true; break;
        default: break;
        }
        break;
    }
    default:
        break;
    }
}

void Gamepads::listen(bool on) {
    if (on == listening_) return;
    listening_ = on;
    const int state = on ? SDL_ENABLE : SDL_IGNORE;
    SDL_JoystickEventState(state);
    SDL_GameControllerEventState(state);
    if (!on) return;
    // What came and went while nobody listened; one pulled out is reported now.
    SDL_GameControllerUpdate();
    for (int index = 0; index < SDL_NumJoysticks(); ++index) {
        if (SDL_IsGameController(index)) open(index);
    }
}

void Gamepads::apply(pc::Machine& m, KeyHolds& holds) {
    // This comes before the pads are read, so a battle that has just begun finds the controllers
    // opened in this same call.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) listen(m.aiming());
    for (SDL_JoystickID id : gone_) release_pad(holds, id);
    gone_.clear();
    for (Pad& pad : pads_) {
        SDL_GameController* c = pad.controller;
        auto button = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        const PadState& p = pad.pressed;
        PadState s;
        // A tap that starts and ends between two applies has p.up true and the live button false:
        // s.up is true for this apply, and false at the next, since pressed is cleared below.
        s.up = p.up || button(SDL_CONTROLLER_BUTTON_DPAD_UP);
        s.down = p.down || button(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
        s.left = p.left || button(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
        s.right = p.right || button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT);
        s.south = p.south || button(SDL_CONTROLLER_BUTTON_A);
        s.west = p.west || button(SDL_CONTROLLER_BUTTON_X);
        s.east = p.east || button(SDL_CONTROLLER_BUTTON_B);
        s.start = p.start || button(SDL_CONTROLLER_BUTTON_START);
        s.stick_x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
        s.stick_y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
        pad.pressed = {};
        hold_pad(holds, pad.id, pad.mapping.update(s), m);
    }
    holds.settle(m);
}

void Gamepads::close() {
    // SDL_Quit frees the controllers it has; closing them after it would not do.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
    gone_.clear();
    // Back to the starting value, so that a later listen(false) is not taken for no change.
    listening_ = true;
}

}  // namespace host
