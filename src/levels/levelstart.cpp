#include "levels/levelstart.h"

#include <cstdint>
#include <cstdio>

#include "battle/crops.h"
#include "shell/display.h"
#include "shell/platform/dos.h"

namespace bk {

namespace {

void sky() {
    const bool blue = random(2) != 0;
    for (std::int16_t i = 0; i < maxy; ++i) {
        sound(static_cast<unsigned>(static_cast<std::int16_t>(maxy - i)));
        for (std::int16_t ix = 0; ix < lx; ++ix) {
            if (blue) {
                // Thins out towards the horizon.
                if (random(100) < 80 - i / 3) putpixel(ix, i, random(100) < 33 ? 57 : 1);
            } else {
                if (random(100) < 5) putpixel(ix, i, random(100) < 66 ? 56 : 7);
            }
        }
    }
    nosound();
}

}  // namespace

int startlevel(items your) {
    char text[10];
    std::snprintf(text, sizeof text, "Level %u", static_cast<unsigned>(your.level));

    templet(your);
    const std::int16_t bx = static_cast<std::int16_t>(maxx / 3);
    const std::int16_t by = static_cast<std::int16_t>((3 * maxy) / 7);
    setcolor(63);
    outtextxy(bx, by, text);
    for (int n = 0; n < 300; ++n) {
        sound(static_cast<unsigned>(rand()));
        delay(10);
    }
    nosound();
    setfillstyle(SOLID_FILL, 0);
    bar(bx, by, bx + textwidth(text), by + textheight(text));

    setcolor(63);
    ctext(static_cast<std::int16_t>(lx + 10), 0, text);
    ictext(static_cast<std::int16_t>(lx + 10), 15, static_cast<std::uint32_t>(your.level * 10));

    sky();

    for (std::int8_t i = 0; i < 5; ++i) {
        if (your.crops[i] != 0) {
            crop(i);
            sound(2000);
            delay(50);
            nosound();
            delay(500);
        }
    }
    return static_cast<std::int16_t>(your.level * 10);
}

void templet(items your) {
    const std::int16_t x = static_cast<std::int16_t>(lx + 10);
    setcolor(7);
    line(lx, 0, lx, maxy);
    ctext(x, 2, "Score:");
    ctext(x, 4, "Money:");
    ctext(x, 6, "Gun Power:");
    ctext(x, 8, "Ammo:");
    ctext(x, 10, "Super Bombs:");
    setcolor(1);
    ctext(x, 14, "Incoming:");
    setcolor(63);
    ictext(x, 3, your.s);
    ictext(x, 5, your.money);
    ictext(x, 7, static_cast<std::uint16_t>(your.gunsize / 10 - 3));
    ictext(x, 9, your.ammo);
    ictext(x, 11, your.sammo);
}

}  // namespace bk
