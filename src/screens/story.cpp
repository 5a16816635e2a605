#include "screens/story.h"

#include <cstdint>

#include "battle/explosions.h"
#include "battle/warheads.h"
#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

namespace {

const char* const banner = "YOU ARE BUDKEEPER";

const char* const story[12] = {
    "Welcome to Budkeep.  The year is 2025.  The drug",
    "war has accelerated to profound proportions.  The",
    "cultivation and distribution of marijuana is now our",
    "government's #1 crime.  It is almost impossible to",
    "cultivate inside the USA, so now 95% of all grows exist",
    "on remote islands in the Pacific.  This is where you",
    "come in.  You have inherited a small grow on an island",
    "in the Pacific.  You must defend this grow, earn profit",
    "and build your defense.  This will not be easy since",
    "the cops will be constantly barraging your islands with",
    "thermonucular warheads.  You must protect your crops,",
    "and grow some killer bud.",
};

}  // namespace

void storytext() {
    for (std::int16_t i = 0; i < 12; ++i) {
        ctext(0, static_cast<std::int16_t>(i * 2), story[i]);
        delay(i < 11 ? 2000 : 10000);
    }
}

void seedbooms(boomtable expld) {
    for (int i = 0; i < storybooms; ++i) {
        std::int16_t x, y;
        do {
            x = static_cast<std::int16_t>(random(maxx));
            y = static_cast<std::int16_t>(random(maxy));
        } while (getpixel(x, y) != 15);
        std::int16_t* e = newMB(4);
        e[0] = 0;
        e[1] = x;
        e[2] = y;
        e[3] = static_cast<std::int16_t>(30 + random(50));
        expld[i] = e;
    }
}

void blowup(boomtable expld) {
    for (int i = 0; i < storybooms; ++i) {
        std::int16_t* e = expld[i];
        if (!e) continue;
        std::int16_t e_rad = plod(e[0], e[3]);
        if (e[0] > e[3] / 2) {
            // Shrinking: black out last pass's larger ellipse first.
            setfillstyle(EMPTY_FILL, 0);
            fillellipse(e[1], e[2], 2 * e_rad + 1, e_rad + 1);
        }
        setfillstyle(SOLID_FILL, colors[random(14)]);
        fillellipse(e[1], e[2], 2 * e_rad, e_rad);
        if (e[0]++ == e[3]) {
            putpixel(e[1], e[2], 0);
            free(e);
            expld[i] = nullptr;
        }
    }
}

void in_fo() {
    boomtable expld = {};

    clearviewport();
    setcolor(63);
    storytext();

    // Black outlines for every explosion and ellipse from here on.
    setcolor(0);
    seedbooms(expld);
    for (int pass = 0; pass < 80; ++pass) blowup(expld);

    std::int16_t th = static_cast<std::int16_t>(textheight(banner));
    std::int16_t tw = static_cast<std::int16_t>(textwidth(banner));
    // Centred on the box that text row 12 clears behind the banner.
    const int ey = static_cast<int>(th * 12.5 + 4.0);
    for (std::int16_t i = 0; i < th * 3 / 2; ++i) {
        setfillstyle(SOLID_FILL, colors[random(14)]);
        fillellipse(maxx / 2, ey, tw, i);
        delay(100);
    }
    setcolor(62);
    centertext(20, "Press any key.");
    clrbuf();
    setcolor(63);
    centertext(12, banner);
    dedede();
    // The key that ends this is left for the drain below.
    while (!kbhit()) {
        setcolor(colors[random(14)]);
        centertext(12, banner);
        delay(20);
    }

    clearviewport();
    setcolor(61);
    centertext(1, "Controls:");
    setcolor(63);
    centertext(3, "'<'   Decrease mouse sensitivity");
    centertext(5, "'>'   Increase mouse sensitivity");
    centertext(7, "Left mouse button or '5'   --   Fire anti-warhead missile");
    centertext(9, "Left & Right mouse button or 'B' -- Fire S.U.P.E.R. Bomb");
    centertext(102, "Non-mouse owners:");
    centertext(101, "Numeric keypad /w NumLock ON will move cursor around");
    centertext(15, "'P'   Pause");
    centertext(17, "'Q'   Quit");
    setcolor(62);
    centertext(20, "Press any key to continue.");
    clrbuf();
    waitkey();
}

}  // namespace bk
