#include <gtest/gtest.h>

#include "battle/explosions.h"
#include "battle/warheads.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

TEST(Plod, GrowsToHalfTheSizeThenShrinks) {
    struct Case { std::int16_t age, size, radius; };
    const Case cases[] = {
        {1, 50, 1}, {25, 50, 25}, {26, 50, 24}, {50, 50, 0},
        {15, 31, 15}, {16, 31, 15}, {17, 31, 14}, {31, 31, 0},
        {100, 200, 100}, {101, 200, 99}, {0, 30, 0},
    };
    for (auto c : cases) EXPECT_EQ(bk::plod(c.age, c.size), c.radius) << c.age << "/" << c.size;
}

TEST(Boomsound, CountersAndTones) {
    Rig rig;
    struct Step { std::int16_t boom, baboom, boom_after, baboom_after; int tone; };  // tone: 0 off, 1 crackle, 2 rumble
    const Step steps[] = {
        {0, 0, -1, -1, 0},
        {500, 0, 199, -1, 1},
        {0, 3, -1, 2, 2},
        {1, 1, 0, 0, 0},
    };
    for (auto s : steps) {
        rig.host.tones.clear();
        pc::sound(1000);  // something to replace or silence
        std::int16_t boom = s.boom, baboom = s.baboom;
        bk::boomsound(&boom, &baboom);
        EXPECT_EQ(boom, s.boom_after);
        EXPECT_EQ(baboom, s.baboom_after);
        std::uint16_t d = rig.m.speaker_divisor();
        if (s.tone == 0) {
            EXPECT_EQ(d, 0);
        } else if (s.tone == 1) {
            EXPECT_GE(d, 1193180 / 149);
            EXPECT_LE(d, 1193180 / 50);
        } else {
            EXPECT_GE(d, 1193180 / 29);
            EXPECT_LE(d, 1193180 / 20);
        }
    }
    // 40 and 5: a rumble for five calls, then crackle, silent on the 40th.
    std::int16_t boom = 40, baboom = 5;
    for (int call = 1; call <= 40; ++call) {
        bk::boomsound(&boom, &baboom);
        std::uint16_t d = rig.m.speaker_divisor();
        if (call <= 5) {
            EXPECT_GE(d, 1193180 / 29) << call;
        } else if (call < 40) {
            EXPECT_LE(d, 1193180 / 50) << call;
            EXPECT_GT(d, 0) << call;
        } else {
            EXPECT_EQ(d, 0);
        }
    }
    EXPECT_EQ(baboom, -1);  // a spent counter rests at -1
    EXPECT_EQ(boom, 0);
}

TEST(Mtrail, StepsSixPixelsRoundedHalfUpAndDraws) {
    Rig rig;
    bk::instvga();
    struct Case { std::int16_t x, y, target, nx, ny; };
    const Case cases[] = {
        {0, 0, 639, 5, 4},        // the intro's first step
        {639, 0, 0, 634, 4},
        {25, 471, 25, 25, 477},   // 4 pixels short: a full step past the target
        {25, 0, 25, 25, 6},
        {100, 475, 94, 94, 475},  // level with the target, moving left
    };
    for (auto c : cases) {
        pc::clearviewport();
        std::int16_t x = c.x, y = c.y;
        EXPECT_EQ(bk::mtrail(&x, &y, c.target), 0);
        EXPECT_EQ(x, c.nx) << c.x << "," << c.y;
        EXPECT_EQ(y, c.ny) << c.x << "," << c.y;
        EXPECT_EQ(pixel(rig.m, x, y), 15);      // the white head
        EXPECT_EQ(pixel(rig.m, c.x, c.y), 12);  // the light-red trail behind it
        EXPECT_EQ(pc::getcolor(), 60);
    }
    // A head that lands on the shield colour reports the hit, and still draws.
    pc::clearviewport();
    pc::putpixel(25, 6, 3);
    std::int16_t x = 25, y = 0;
    EXPECT_EQ(bk::mtrail(&x, &y, 25), 1);
    EXPECT_EQ(pixel(rig.m, 25, 6), 15);
}
