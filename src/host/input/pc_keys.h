// Host key events to BIOS key words, as a US PC keyboard under INT 16h
// function 0 gives them. The translation itself knows only PC keys; the
// window (SDL, window/sdl_keys.h) and the web page (DOM KeyboardEvent) name
// their keys to it.
#pragma once

#include <cstdint>
#include <string_view>


namespace host {

// A physical key: its PC scan code, and whether the PC tells it apart with
// an E0 prefix (the cursor block beside the keypad, keypad Enter and /).
// Scan 0 is a key the PC keyboard does not have.
struct PcKey {
    std::uint8_t scan = 0;
    bool ext = false;
};

struct KeyMods {
    bool shift = false, ctrl = false, alt = false, caps = false;
};

// The BIOS word (PC scan code << 8 | character) for a key pressed with the
// given modifiers, or 0 for a key that puts nothing in the buffer.
//
// layout_char is the character the host layout puts on the key unshifted,
// 0 when that is unknown or not plain ASCII: then the US character at the
// key's position is used, shifted as a US keyboard shifts it. The scan code
// is always the physical one. The keypad gives its digits and signs
// whatever NumLock says.
std::uint16_t bios_key(PcKey key, char layout_char, KeyMods mods);

// A DOM KeyboardEvent: its code (the physical key) and key (the character
// with the modifiers applied, or a name such as "Enter").
PcKey pc_key_of_dom_code(std::string_view code);
std::uint16_t bios_key_dom(std::string_view code, std::string_view key, KeyMods mods);

// A letter's or a digit's key (lower case), by its row on the PC keyboard;
// scan 0 for any other character.
PcKey row_key_of(char c);

}  // namespace host
