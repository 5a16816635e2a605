// The story with its exploding text and banner, then the controls page.
#pragma once

#include <cstdint>

namespace bk {

// The story screen's own explosion table, apart from the battle's.
inline constexpr int storybooms = 100;
using boomtable = std::int16_t* [storybooms];

// The twelve story lines, each followed by its pause.
void storytext();
// Fills every slot with an explosion that starts on the white text.
void seedbooms(boomtable expld);
// One pass over the table: draw, age, free the finished ones.
void blowup(boomtable expld);

void in_fo();

}  // namespace bk
