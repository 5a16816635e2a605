#include "host/window/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/input/pc_keys.h"
#include "shell/platform/machine.h"

namespace host {

namespace {

// Counter-clockwise from right, as the angle goes.
constexpr char sector_digit[8] = {'6', '9', '8', '7', '4', '1', '2', '3'};

std::uint16_t keypad_word(char digit) {
    // The keypad's digit keys carry the scan codes of the cursor keys they share.
    static constexpr std::uint8_t scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return bios_key(PcKey{scan[digit - '0'], false}, 0, {});
}

std::uint16_t letter_word(std::uint8_t scan) { return bios_key(PcKey{scan, false}, 0, {}); }

char dpad_digit(int dx, int dy) {
    // dy grows downwards; the keypad's rows go 7 8 9 / 4 5 6 / 1 2 3.
    static constexpr char grid[3][3] = {{'7', '8', '9'}, {'4', 0, '6'}, {'1', '2', '3'}};
    return grid[dy + 1][dx + 1];
}

// A controller's inputs on the holds; the keyboard is input 0.
int input_of(SDL_JoystickID id, int which) { return 1 + 3 * static_cast<int>(id) + which; }

}  // namespace

char StickDirection::update(int x, int y) {
    const double fx = x, fy = y;
    const double mag = std::sqrt(fx * fx + fy * fy);
    if (mag < (sector_ < 0 ? press : rest)) {
        sector_ = -1;
        return 0;
    }
    double deg = std::atan2(-fy, fx) * 180.0 / std::numbers::pi;
    if (deg < 0) deg += 360;
    int nearest = static_cast<int>(std::floor((deg + 22.5) / 45.0)) % 8;
    if (sector_ >= 0 && nearest != sector_) {
        double off = std::fabs(deg - sector_ * 45.0);
        off = std::min(off, 360 - off);
        if (off <= 22.5 + keep_deg) nearest = sector_;
    }
    sector_ = nearest;
    return sector_digit[sector_];
}

PadWords PadMapping::update(const PadState& s) {
    PadWords w;
    const int dx = int{s.right} - int{s.left}, dy = int{s.down} - int{s.up};
    const char stick = stick_.update(s.stick_x, s.stick_y);  // kept up to date under the d-pad too
    const char digit = dx || dy ? dpad_digit(dx, dy) : stick;
    if (digit) w.direction = keypad_word(digit);
    if (s.south) w.fire = keypad_word('5');
    if (s.west || s.east) w.bomb = letter_word(0x30);  // b
    w.pause = s.start && !start_;
    start_ = s.start;
    return w;
}

void KeyHolds::set(int input, std::uint16_t word) {
    auto it = std::find_if(down_.begin(), down_.end(), [input](const Down& d) { return d.input == input; });
    if (it != down_.end()) {
        if (it->word == word) return;
        down_.erase(it);
    }
    if (word) down_.push_back({input, word, ++presses_});
}

void KeyHolds::tap(std::uint16_t word, pc::Machine& m) {
    stale_upto_ = presses_;
    settle(m);
    m.type_key(word);
}

void KeyHolds::settle(pc::Machine& m) {
    const Down* latest = nullptr;
    for (const Down& d : down_)
        if (d.order > stale_upto_ && (!latest || d.order > latest->order)) latest = &d;
    const std::uint64_t order = latest ? latest->order : 0;
    if (order == held_order_) return;
    held_order_ = order;
    held_word_ = latest ? latest->word : 0;
    m.hold_key(held_word_);
}

void Gamepads::handle(const SDL_Event& ev) {
    switch (ev.type) {
    case SDL_CONTROLLERDEVICEADDED: {
        const int index = ev.cdevice.which;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) break;
        if (SDL_GameController* c = SDL_GameControllerOpen(index)) pads_.push_back({c, id, {}, {}});
        break;
    }
    case SDL_CONTROLLERDEVICEREMOVED: {
        auto it = std::find_if(pads_.begin(), pads_.end(), [&](const Pad& p) { return p.id == ev.cdevice.which; });
        if (it == pads_.end()) break;
        SDL_GameControllerClose(it->controller);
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
        if (!SDL_IsGameController(index)) continue;
        const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(index);
        if (std::any_of(pads_.begin(), pads_.end(), [id](const Pad& p) { return p.id == id; })) continue;
        if (SDL_GameController* c = SDL_GameControllerOpen(index)) pads_.push_back({c, id, {}, {}});
    }
}

void Gamepads::apply(pc::Machine& m, KeyHolds& holds) {
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER)) listen(m.aiming());
    for (SDL_JoystickID id : gone_)
        for (int k = 0; k < 3; ++k) holds.set(input_of(id, k), 0);
    gone_.clear();
    const std::uint16_t pause = letter_word(0x19);  // p
    for (Pad& pad : pads_) {
        SDL_GameController* c = pad.controller;
        auto button = [c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
        const PadState& p = pad.pressed;
        PadState s;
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
        PadWords w = pad.mapping.update(s);
        if (!m.aiming()) w = {};
        holds.set(input_of(pad.id, 0), w.direction);
        holds.set(input_of(pad.id, 1), w.fire);
        holds.set(input_of(pad.id, 2), w.bomb);
        if (w.pause) holds.tap(pause, m);
    }
    holds.settle(m);
}

void Gamepads::close() {
    // SDL_Quit frees the controllers it has; closing them after it would not do.
    if (SDL_WasInit(SDL_INIT_GAMECONTROLLER))
        for (Pad& p : pads_) SDL_GameControllerClose(p.controller);
    pads_.clear();
    gone_.clear();
    listening_ = true;
}

}  // namespace host
