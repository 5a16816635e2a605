// The mouse driver behind software interrupt 33h: functions 0 (reset and
// detect), 5 (button-press information) and 11 (motion counters).
#pragma once

#include <cstdint>

namespace pc {

struct MouseRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

void int33(MouseRegs& r);

}  // namespace pc
