// The police warheads.
#pragma once

#include <cstdint>

namespace bk {

// One trail step: moves the head (*a, *b) 6 pixels towards (idx, maxy - 4)
// and draws it; 1 when the new head landed on the shield colour.
char mtrail(std::int16_t* a, std::int16_t* b, std::int16_t idx);

}  // namespace bk
