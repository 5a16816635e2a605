#include "shell/mouseinput.h"

#include "shell/display.h"
#include "shell/platform/dos.h"

namespace bk {

char initmouse() {
    MouseRegs r;
    r.ax = 0;
    int33(r);
    if (r.ax == 0xFFFF) {
        ctext(0, 2, "Mouse Detected... cool deal.");
        return 1;
    }
    ctext(0, 2, "No mouse detected... bummer.");
    return 0;
}

char getmouse(std::int16_t* x, std::int16_t* y, std::int16_t sence) {
    MouseRegs r;
    r.ax = 11;
    int33(r);
    // 16-bit products: what the division drops is lost, the driver has
    // already cleared its counters.
    auto mx = static_cast<std::int16_t>(static_cast<std::int16_t>(r.cx) * sence);
    auto my = static_cast<std::int16_t>(static_cast<std::int16_t>(r.dx) * sence);
    *x = static_cast<std::int16_t>(*x + mx / 50);
    *y = static_cast<std::int16_t>(*y + my / 50);

    r = MouseRegs{};
    r.ax = 5;
    r.bx = 0;
    int33(r);
    std::uint16_t presses = r.bx, status = r.ax;
    if (presses != 0 && status > 1) return 3;
    if (presses != 0) return 1;
    return 0;
}

}  // namespace bk
