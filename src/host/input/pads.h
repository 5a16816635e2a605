// Game controllers as the keypad: while the program aims with it
// (Machine::aiming), the d-pad and the left stick hold the keypad's
// direction digits, the south button holds 5, the west and east buttons B,
// and Start types P. A button bound to a PC key (input/bindings.h) holds
// that key instead, as a key of the keyboard held down would. At any other
// time a controller types nothing.
//
// Plain logic, shared by the window (SDL's controllers, window/gamepad.h)
// and the page (the browser's Gamepad API, through web/web.cpp), which only
// read the controllers' state into a PadState.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace pc {
class Machine;
}

namespace host {

class Bindings;

// A controller's buttons, in the order of their names in a bind line
// (input/bindings.h pad_button_names).
enum class PadButton { up, down, left, right, south, west, east, start };
inline constexpr int pad_buttons = 8;

// One controller at one moment.
struct PadState {
    bool up = false, down = false, left = false, right = false;  // the d-pad
    int stick_x = 0, stick_y = 0;  // the left stick, -32768..32767, y growing downwards
    bool south = false, west = false, east = false, start = false;
    bool operator==(const PadState&) const = default;
    bool& button(PadButton b);
};

// The left stick as eight directions. It points once pushed past half way
// and rests again only below a third, so a stick held near the edge does
// not flicker on and off; a direction, once taken, is kept 10 degrees past
// its sector's edge, so one held on a diagonal's edge does not flicker
// either. Each flicker would be a fresh key press.
class StickDirection {
public:
    static constexpr int press = 16384, rest = 10923;
    static constexpr double keep_deg = 10;
    // The keypad digit ('1'..'9' but '5') it points to, or 0.
    char update(int x, int y);

private:
    int sector_ = -1;  // 0..7 counter-clockwise from right; -1 at rest
};

// What one controller asks for: the BIOS words its inputs hold (0 for
// none), whether Start went down since the last update, and what each
// bound button holds, by PadButton.
struct PadWords {
    std::uint16_t direction = 0, fire = 0, bomb = 0;
    bool pause = false;
    std::array<std::uint16_t, pad_buttons> bound{};
    bool operator==(const PadWords&) const = default;
};

class PadMapping {
public:
    PadMapping() = default;
    // Its bound buttons are no part of the direction, fire, bomb or pause.
    explicit PadMapping(const Bindings& b);
    // The d-pad wins over the stick; opposite d-pad buttons cancel.
    PadWords update(const PadState& s);

private:
    std::array<std::uint16_t, pad_buttons> bound_{};
    StickDirection stick_;
    bool start_ = false;
};

// The emulated keyboard holds one key, typematic and all; the keyboard and
// the controllers share it. Each input (the keyboard, a controller's
// direction, its fire buttons) holds a word or nothing. The last one pressed
// holds the key; when it is let go, the latest one still down takes it
// over, typed anew as a fresh press would be. Letting go of an input never
// releases a key another one holds.
class KeyHolds {
public:
    static constexpr int keyboard = 0;

    // What input now holds (0: let go). A different word is a new press.
    // Inputs changed at one moment are pressed in the order they are set;
    // settle() then puts the outcome on the machine.
    void set(int input, std::uint16_t word);
    // A new press whatever input held (a key-down is one, even of the same key).
    void press(int input, std::uint16_t word) {
        set(input, 0);
        set(input, word);
    }
    void settle(pc::Machine& m);
    // Types word once and ends every hold, as a PC key pressed and let go
    // ends the repeat of one held before it: the inputs down now hold
    // nothing until they are pressed anew. Settles what was set before it.
    void tap(std::uint16_t word, pc::Machine& m);
    // The word the machine holds, 0 for none.
    std::uint16_t holding() const { return held_word_; }

private:
    struct Down {
        int input;
        std::uint16_t word;
        std::uint64_t order;
    };

    std::vector<Down> down_;
    std::uint64_t presses_ = 0;
    std::uint64_t stale_upto_ = 0;   // presses before a tap hold nothing
    std::uint64_t held_order_ = 0;   // the press holding the key, 0 for none
    std::uint16_t held_word_ = 0;
};

// Controller `pad` (any number >= 0 that names it while it is plugged in)
// on the holds: what w asks for while m is aiming, nothing otherwise. The
// caller settles the holds after it.
void hold_pad(KeyHolds& holds, int pad, PadWords w, pc::Machine& m);
// A controller pulled out: lets go of what it held.
void release_pad(KeyHolds& holds, int pad);

}  // namespace host
