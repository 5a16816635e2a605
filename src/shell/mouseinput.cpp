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

namespace {

std::int16_t held(std::int32_t v, std::int16_t most) {
    return static_cast<std::int16_t>(v < 0 ? 0 : v > most ? most : v);
}

}  // namespace

char getmouse(std::int16_t* x, std::int16_t* y, std::int16_t sence) {
    MouseRegs r;
    r.ax = 11;
    int33(r);
    // What the division drops is lost, the driver has already cleared its
    // counters. In 16 bits a fast flick wrapped round and sent the crosshair
    // the other way: the products are 32-bit and a move ends on the screen.
    // A point that does not move stays as the keys left it, for the battle's
    // own limits to settle.
    const std::int32_t dx = std::int32_t{static_cast<std::int16_t>(r.cx)} * sence / 50;
    const std::int32_t dy = std::int32_t{static_cast<std::int16_t>(r.dx)} * sence / 50;
    if (dx != 0) *x = held(*x + dx, lx);
    if (dy != 0) *y = held(*y + dy, maxy);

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
