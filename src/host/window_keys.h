// SDL key events to BIOS key words, as a US PC keyboard under INT 16h
// function 0 gives them.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>

namespace host {

// The BIOS word (PC scan code << 8 | character) for a key pressed with the
// given modifiers, or 0 for a key that puts nothing in the buffer.
//
// The character follows the host layout (the keycode) where that is plain
// ASCII, shifted as a US keyboard shifts it; other keys fall back to the US
// character at their physical position. The scan code is always the
// physical one. The keypad gives its digits and signs whatever NumLock says.
std::uint16_t bios_key(SDL_Keycode sym, SDL_Scancode scan, std::uint16_t mod);

}  // namespace host
