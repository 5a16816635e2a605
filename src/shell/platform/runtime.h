// The run-time library's random generator: the classic 16-bit DOS C one.
// The host libc's generator is never used by the game.
#pragma once

#include <cstdint>

#include "shell/platform/machine.h"

namespace pc {

inline constexpr int rand_max = 0x7FFF;

void srand(unsigned seed);  // 16-bit seed
void randomize();           // srand from the calendar clock

// Inline: a battle's sweep draws one for every trail pixel it visits.
inline int rand() {  // 0..32767
    Machine& mc = m();
    mc.charge(mc.costs().rand);
    mc.rand_state = mc.rand_state * 22695477u + 1u;
    return static_cast<int>((mc.rand_state >> 16) & 0x7FFF);
}

inline int random(int n) {  // 0..n-1: (rand() * n) / 32768
    m().charge(m().costs().random_extra);
    // A signed 32-bit product and a truncating division, as the DOS macro did.
    return static_cast<int>(static_cast<std::int32_t>(rand()) * static_cast<std::int32_t>(n) / 32768);
}

}  // namespace pc
