// The run-time library's random generator: the classic 16-bit DOS C one.
// The host libc's generator is never used by the game.
#pragma once

namespace pc {

inline constexpr int rand_max = 0x7FFF;

void srand(unsigned seed);  // 16-bit seed
int rand();                 // 0..32767
int random(int n);          // 0..n-1: (rand() * n) / 32768
void randomize();           // srand from the calendar clock

}  // namespace pc
