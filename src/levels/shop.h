// Between two levels: the harvest, the shop, the market move and the
// planting of seeds and clones.
#pragma once

#include <cstdint>

#include "battle/record.h"

namespace bk {

// The whole visit, with your->level already raised to the coming level.
// Leaves the screen cleared.
void store(items* your);

// The steps of a visit, in the order store runs them.

// The day's price of an ounce, 100..500; two draws of the generator.
std::int16_t dayprice(std::int32_t market);
// Every living plant, over the battle screen; ends on a key and a cleared screen.
void harvest(items* your);
// The shop screen and its key loop, until Q.
void shop(items* your, std::int16_t poz);
// The market's rise for the next visit.
void marketmove(items* your);
// At most one seed, then clones, into the empty plots from the left.
void planting(items* your);

}  // namespace bk
