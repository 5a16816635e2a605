#include "shell/display.h"

#include <cstdio>

#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

std::int16_t maxx, maxy, lx;

const std::int8_t colors[14] = {1, 2, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};

const char* const author_notice = "by the Budkeep developers";

namespace {

// The bitmap font's rows are as tall as its glyphs, so a bar shaped for the
// stroked font's taller rows would cut into the rows above and below. With
// that font every bar is exactly the text's cell.
bool cell_bars = false;

[[noreturn]] void graphics_failed(int code) {
    printf("Graphics error: %s\n", grapherrormsg(code));
    printf("Press any key to halt:");
    waitkey();
    exit(1);
}

}  // namespace

void instvga() {
    int gdriver = DETECT, gmode = 0;
    int code = registerbgifont(&triplex_font_image);
    if (code < 0) graphics_failed(code);
    registerbgidriver(&egavga_driver_image);
    initgraph(&gdriver, &gmode, "");
    code = graphresult();
    if (code != grOk) graphics_failed(code);

    cell_bars = getgraphmode() != 2;
    if (cell_bars)
        settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    else
        settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);

    maxx = static_cast<std::int16_t>(getmaxx());
    maxy = static_cast<std::int16_t>(getmaxy());
    lx = static_cast<std::int16_t>(3 * maxx / 4);

    switch (gdriver) {
    case VGA:
        ctext(0, 0, "VGA graphics detected, that's good.");
        if (gmode == 2) ctext(0, 1, "640 X 480 pixels... you rock.");
        else if (gmode == 1) ctext(0, 1, "Only 640 X 350 pixels... things may be ok.");
        else if (gmode == 0) ctext(0, 1, "Only 640 X 200 pixels... you suck.");
        break;
    case EGA64:
        ctext(0, 0, "EGA64 graphics detected, that's probably not ok.");
        break;
    case EGA:
        ctext(0, 0, "EGA graphics detected, your just lame.");
        break;
    default:
        break;
    }
}

void ctext(std::int16_t x, std::int16_t y, const char* text) {
    std::int16_t th = static_cast<std::int16_t>(textheight(text));
    std::int16_t tw = static_cast<std::int16_t>(textwidth(text));
    setfillstyle(SOLID_FILL, 0);
    if (cell_bars) {
        // Labels sit on the same grid as the numbers, bottom rows too, so
        // neither overlaps the other.
        const int top = y < 100 ? th * y : maxy - th * (y - 100);
        if (tw > 0) bar(x, top, x + tw - 1, top + th - 1);
        outtextxy(x, top, text);
    } else if (y < 100) {
        bar(x - 5, th * y + 4, x + tw - 5, th * (y + 1) + 4);
        outtextxy(x, th * y, text);
    } else {
        std::int16_t k = static_cast<std::int16_t>(y - 100);
        bar(x, maxy - th * k, x + tw, maxy - th * (k - 1) - 3);
        outtextxy(x, maxy - th * k - 3, text);
    }
}

void centertext(std::int16_t y, const char* text) {
    ctext(static_cast<std::int16_t>(maxx / 2 - textwidth(text) / 2), y, text);
}

void ictext(std::int16_t x, std::int16_t y, std::uint32_t mrint) {
    int oldcolor = getcolor();
    char buf[15];
    setfillstyle(SOLID_FILL, 0);
    setcolor(5);
    // Measured one digit wider than the number, so a number that lost a
    // digit leaves no stale digit behind.
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(static_cast<std::uint32_t>(mrint * 10u)));
    std::int16_t th = static_cast<std::int16_t>(textheight(buf));
    std::int16_t tw = static_cast<std::int16_t>(textwidth(buf));
    std::snprintf(buf, sizeof buf, "%lu", static_cast<unsigned long>(mrint));
    if (cell_bars) {
        const int top = y < 100 ? th * y : maxy - th * (y - 100);
        bar(x, top, x + tw - 1, top + th - 1);
        outtextxy(x, top, buf);
    } else if (y < 100) {
        bar(x, th * y + 4, x + tw, th * (y + 1));
        outtextxy(x, th * y, buf);
    } else {
        std::int16_t k = static_cast<std::int16_t>(y - 100);
        bar(x, maxy - th * k + 3, x + tw, maxy - th * (k - 1));
        outtextxy(x, maxy - th * k, buf);
    }
    setcolor(oldcolor);
}

void clrbuf() {
    while (kbhit()) readkey();
}

void dedede() {
    sound(500);
    delay(300);
    nosound();
    delay(50);
    sound(500);
    delay(250);
    sound(750);
    delay(400);
    nosound();
}

}  // namespace bk
