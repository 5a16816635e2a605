// The optional mouse: detection at start-up and the per-frame poll.
#pragma once

#include <cstdint>

namespace bk {

char initmouse();
// Moves *x, *y by the motion since the last poll scaled by sence / 50,
// held to 0..lx and 0..maxy; 0 no click, 1 fire a missile, 3 fire a super bomb.
char getmouse(std::int16_t* x, std::int16_t* y, std::int16_t sence);

}  // namespace bk
