// Explosions: the radius from the age, and the crackle-and-rumble sound.
#pragma once

#include <cstdint>

namespace bk {

std::int16_t plod(std::int16_t radius, std::int16_t size);
// Plays this frame's crackle (boom) or rumble (baboom) and counts both down.
void boomsound(std::int16_t* boom, std::int16_t* baboom);

}  // namespace bk
