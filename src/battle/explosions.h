// Explosions: starting one, the radius from the age, and the crackle-and-
// rumble sound. The explosion pass itself runs inside maint (warheads.h).
#pragma once

#include <cstdint>

#include "battle/warheads.h"

namespace bk {

// An explosion at (x, y) in the lowest empty slot; nothing when all are taken.
void newboom(table expld, std::int16_t x, std::int16_t y, std::int16_t size);
std::int16_t plod(std::int16_t radius, std::int16_t size);
// Plays this frame's crackle (boom) or rumble (baboom) and counts both down.
void boomsound(std::int16_t* boom, std::int16_t* baboom);

}  // namespace bk
