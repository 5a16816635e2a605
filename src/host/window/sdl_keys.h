// An SDL key event as the BIOS word the emulated keyboard gives for it.
#pragma once

#include <SDL_keyboard.h>

#include <cstdint>

#include "host/input/pc_keys.h"

namespace host {

// mod holds SDL's KMOD_ bits.
std::uint16_t bios_key(SDL_Keycode sym, SDL_Scancode scan, std::uint16_t mod);

// The key's name for a binding (input/bindings.h), or nullptr for one that has none.
const char* host_key_name(SDL_Scancode scan);

}  // namespace host
