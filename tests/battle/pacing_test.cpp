#include <gtest/gtest.h>

#include "battle/pacing.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

struct Sweeping : ::testing::Test {
    Rig rig;
    void SetUp() override {
        bk::instvga();
        bk::sweep = bk::Sweep{};
    }
};

}  // namespace

TEST_F(Sweeping, ReturnsAtTheNextTickAndCarriesOn) {
    bk::zambonie();
    long tick = pc::biostime(0, 0);
    // A plain screen draws no random numbers: only the position moves.
    std::uint32_t state = rig.m.rand_state;
    int x = bk::sweep.x, y = bk::sweep.y;
    bk::zambonie();
    EXPECT_EQ(pc::biostime(0, 0), tick + 1);
    EXPECT_EQ(rig.m.rand_state, state);
    int visits = (bk::sweep.y - y) * bk::lx + (bk::sweep.x - x);
    // About 8,000 visits in a tick on the period machine.
    EXPECT_GT(visits, 7000);
    EXPECT_LT(visits, 9000);

    // A call made after the tick has moved on visits nothing.
    pc::delay(60);
    x = bk::sweep.x;
    y = bk::sweep.y;
    bk::zambonie();
    EXPECT_EQ(bk::sweep.x, x);
    EXPECT_EQ(bk::sweep.y, y);
}

TEST_F(Sweeping, TrailsFadeOneStageAVisitAndTheSweepWraps) {
    // Light red and red pixels on the first row; one visit each.
    for (int x = 0; x < 200; ++x) pc::putpixel(x, 0, x % 2 ? 60 : 20);
    pc::putpixel(300, 0, 14);
    bk::zambonie();  // first call: waits for the next tick edge
    int light = 0, red = 0, black = 0;
    for (int x = 0; x < 200; x += 2) {
        int p = pixel(rig.m, x, 0);
        black += p == 0;
        red += p == 4;
    }
    for (int x = 1; x < 200; x += 2) {
        int p = pixel(rig.m, x, 0);
        ASSERT_NE(p, 0) << "light red went straight to black at " << x;
        light += p == 12;
        red += p == 4;
    }
    EXPECT_GT(black, 25);
    EXPECT_GT(light, 25);
    EXPECT_GT(red, 50);
    EXPECT_EQ(pixel(rig.m, 300, 0), 14);  // other colours are left alone

    // After the last pixel of the field, the sweep starts again at (0, 0).
    bk::sweep.x = static_cast<std::int16_t>(bk::lx - 1);
    bk::sweep.y = bk::maxy;
    bk::zambonie();
    EXPECT_LT(bk::sweep.y, 30);
}
