#include <gtest/gtest.h>

#include "shell/display.h"
#include "shell/mouseinput.h"
#include "support/rig.h"

using testing_support::Rig;

TEST(MouseInput, PollScalesMotionAndReportsClicks) {
    struct Case {
        int dx, dy;
        std::int16_t sence;
        unsigned presses_then_held;  // bit 0: a left press happened; bits 1..: held at the poll
        int want_dx, want_dy;
        char want;
    };
    const Case cases[] = {
        {-7, 4, 50, 0, -7, 4, 0},
        {-7, 4, 25, 0, -3, 2, 0},
        {1, 1, 25, 0, 0, 0, 0},
        {3, -3, 25, 0, 1, -1, 0},
        {5, 5, 0, 1, 0, 0, 1},       // sence 0 moves nothing but consumes
        {0, 0, 25, 1 | 2 << 1, 0, 0, 3},  // left press, right still held
        {0, 0, 25, 1, 0, 0, 1},      // left press, released before the poll
        {0, 0, 25, 2 << 1, 0, 0, 0}, // right held alone
    };
    for (const auto& c : cases) {
        Rig rig;
        bk::instvga();
        ASSERT_EQ(bk::initmouse(), 1);
        rig.m.mouse_motion(c.dx, c.dy);
        if (c.presses_then_held & 1) {
            rig.m.mouse_buttons(1);
            rig.m.mouse_buttons(0);
        }
        rig.m.mouse_buttons(c.presses_then_held >> 1);
        std::int16_t x = 100, y = 100;
        EXPECT_EQ(bk::getmouse(&x, &y, c.sence), c.want) << c.dx << "," << c.dy << " s" << c.sence;
        EXPECT_EQ(x, 100 + c.want_dx);
        EXPECT_EQ(y, 100 + c.want_dy);
        // Counters were consumed.
        EXPECT_EQ(bk::getmouse(&x, &y, 50), 0);
        EXPECT_EQ(x, 100 + c.want_dx);
    }
}

TEST(MouseInput, AFastFlickGoesTheWayItWasFlickedAndStopsAtTheEdge) {
    // More mickeys times sensitivity than 16 bits hold: 1,311 at 25, 655 at 50.
    struct Case {
        int dx, dy;
        std::int16_t sence;
        std::int16_t x, y;  // before
        std::int16_t want_x, want_y;
    };
    const Case cases[] = {
        {2000, 0, 25, 100, 100, 479, 100},  // lx, the play field's right edge
        {-2000, 0, 25, 100, 100, 0, 100},
        {0, 2000, 25, 100, 100, 100, 479},  // maxy; the battle lifts it above the plants
        {0, -2000, 25, 100, 100, 100, 0},
        {1311, -1311, 25, 100, 100, 479, 0},
        {655, 0, 50, 100, 100, 479, 100},
        {32767, 0, 2000, 100, 100, 479, 100},  // a sensitivity raised far by "."
        {-150, 40, 50, 100, 100, 0, 140},      // a slow move past an edge
        // No motion: a point that keys moved past an edge this frame stays
        // for the battle's own limits.
        {0, 0, 25, 500, -4, 500, -4},
        {1, 0, 25, 500, -4, 500, -4},          // under a pixel: no move either
    };
    for (const auto& c : cases) {
        Rig rig;
        bk::instvga();
        ASSERT_EQ(bk::initmouse(), 1);
        rig.m.mouse_motion(c.dx, c.dy);
        std::int16_t x = c.x, y = c.y;
        bk::getmouse(&x, &y, c.sence);
        EXPECT_EQ(x, c.want_x) << c.dx << "," << c.dy << " s" << c.sence;
        EXPECT_EQ(y, c.want_y) << c.dx << "," << c.dy << " s" << c.sence;
    }
}

TEST(MouseInput, DetectionLine) {
    for (bool present : {true, false}) {
        pc::Config cfg;
        cfg.mouse = present;
        Rig rig(cfg);
        bk::instvga();
        EXPECT_EQ(bk::initmouse(), present ? 1 : 0);
    }
}
