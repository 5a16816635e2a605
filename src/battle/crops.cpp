#include "battle/crops.h"

#include "shell/display.h"
#include "shell/platform/dos.h"

namespace bk {

namespace {

std::int16_t plot_x(std::int8_t p) { return static_cast<std::int16_t>(p * maxx / 6 + 25); }

// One half of the leaves; s = -1 for the left side, +1 for the right.
void leaves(std::int16_t X, std::int16_t Y, int s) {
    bar(X + s * 4, Y - 9, X + s * 1, Y - 4);
    putpixel(X + s * 2, Y - 9, 0);
    line(X + s * 2, Y - 3, X + s * 4, Y - 1);
    line(X + s * 4, Y - 2, X + s * 3, Y - 3);
    line(X + s * 10, Y - 6, X + s * 5, Y - 6);
    line(X + s * 8, Y - 5, X + s * 5, Y - 5);
    putpixel(X + s * 7, Y - 7, 2);
    line(X + s * 9, Y - 12, X + s * 5, Y - 8);
    line(X + s * 10, Y - 14, X + s * 5, Y - 9);
    line(X + s * 11, Y - 16, X + s * 5, Y - 10);
    line(X + s * 11, Y - 17, X + s * 4, Y - 10);
    line(X + s * 9, Y - 16, X + s * 3, Y - 10);
}

}  // namespace

void crop(std::int8_t p) {
    const std::int16_t X = plot_x(p), Y = maxy;

    // Soil: a random speckle under the stem.
    for (std::int16_t i = -4; i <= 2; ++i)
        for (std::int16_t j = 0; j >= -2; --j)
            if (random(2)) putpixel(X + i, Y + j, 20);

    setcolor(2);
    setfillstyle(SOLID_FILL, 2);
    leaves(X, Y, -1);
    leaves(X, Y, 1);
    fillellipse(X, Y - 19, 2, 10);

    setcolor(58);
    line(X, Y, X, Y - 30);
    line(X - 8, Y - 13, X, Y - 5);
    line(X + 8, Y - 13, X, Y - 5);
    line(X, Y - 5, X - 7, Y - 6);
    line(X, Y - 5, X + 7, Y - 6);
}

void delcrop(std::int8_t p) {
    const std::int16_t X = plot_x(p);
    setfillstyle(EMPTY_FILL, 1);
    bar(X - 11, maxy - 30, X + 11, maxy);
}

void plant(std::int8_t p) {
    for (int n = 0; n < 10; ++n) {
        crop(p);
        sound(666);
        delay(100);
        nosound();
        delcrop(p);
        delay(100);
    }
}

void drawshield(std::int8_t size) {
    const std::int16_t count = static_cast<std::int16_t>(size * 20);
    setcolor(3);
    for (std::int16_t i = 0; i < count && maxy / 2 <= maxy - i; ++i) {
        sound(static_cast<unsigned>(static_cast<std::int16_t>(maxy + 3 * i)));
        arc(lx / 2, maxy - i, 0, 180, maxy / 2);
        delay(20);
    }
    nosound();
}

void crosshair(std::int16_t x, std::int16_t y) {
    // Never drawn over the shield: it would leave holes in the dome.
    if (getpixel(x + 1, y - 7) == 3 || getpixel(x + 7, y + 1) == 3 ||
        getpixel(x - 1, y + 7) == 3 || getpixel(x - 7, y - 1) == 3)
        return;
    circle(x, y, 3);
    circle(x, y, 5);
    line(x - 7, y, x + 7, y);
    line(x, y - 7, x, y + 7);
}

}  // namespace bk
