// The police warheads: their records, the heap blocks of the battle's
// objects, the trail step and the per-frame world update.
#pragma once

#include <cstdint>

#include "battle/record.h"

namespace bk {

inline constexpr int table_slots = 255;
// A table of warheads (target plot, x, y) or explosions (age, x, y, size):
// each slot empty or a heap block of 16-bit cells.
using table = std::int16_t* [table_slots];

// Frames left until the next warhead move, and level 9's alternation:
// kept for the whole run, across levels and games.
extern std::int16_t misd;
extern std::uint8_t lev_9;

// numels 16-bit cells from the heap; ends the program when it is exhausted.
std::int16_t* newMB(std::int8_t numels);

// One trail step: moves the head (*a, *b) 6 pixels towards (idx, maxy - 4)
// and draws it; 1 when the new head landed on the shield colour.
char mtrail(std::int16_t* a, std::int16_t* b, std::int16_t idx);

// The world update of one frame: the warhead pass, then the explosion pass.
void maint(items* your, table expld, table mis, std::int16_t* boom, std::int16_t* baboom,
           std::uint8_t* gonewlevel);

}  // namespace bk
