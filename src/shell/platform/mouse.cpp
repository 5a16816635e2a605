#include "shell/platform/mouse.h"

#include "shell/platform/machine.h"

namespace pc {

void int33(MouseRegs& r) {
    Machine& mc = m();
    mc.look_at_input();
    mc.charge(mc.costs().mouse);
    if (!mc.config().mouse) return;  // no driver: the vector leads nowhere, registers unchanged
    auto& ms = mc.mouse;
    switch (r.ax) {
    case 0:
        r.ax = 0xFFFF;
        r.bx = 3;  // buttons
        ms.dx = ms.dy = 0;
        ms.left_presses = 0;
        break;
    case 5: {
        unsigned which = r.bx;
        r.ax = static_cast<std::uint16_t>(ms.buttons);
        if (which == 0) {
            r.bx = static_cast<std::uint16_t>(ms.left_presses);
            ms.left_presses = 0;
        } else {
            r.bx = 0;  // only the left button's presses are counted
        }
        r.cx = r.dx = 0;
        break;
    }
    case 11:
        ++ms.polls;
        r.cx = static_cast<std::uint16_t>(ms.dx);
        r.dx = static_cast<std::uint16_t>(ms.dy);
        ms.dx = ms.dy = 0;
        break;
    default:
        break;
    }
}

}  // namespace pc
