// The plants of the five plots, the shield dome and the aiming crosshair.
#pragma once

#include <cstdint>

namespace bk {

// Plot p (0..4): a plant centred on p * maxx / 6 + 25, standing on row maxy.
void crop(std::int8_t p);
void delcrop(std::int8_t p);
// Ten blinks with a chirp each; the plot ends blank.
void plant(std::int8_t p);
// Rising arcs over the play field, one per 20 ms; up to size * 20 of them.
void drawshield(std::int8_t size);
// Drawn in the current colour, unless a probe pixel shows the shield.
void crosshair(std::int16_t x, std::int16_t y);

}  // namespace bk
