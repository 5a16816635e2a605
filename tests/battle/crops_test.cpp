#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "battle/crops.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "shell/platform/runtime.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

constexpr std::uint16_t divisor(unsigned hz) { return static_cast<std::uint16_t>(1193180 / hz); }

struct Field : ::testing::Test {
    Rig rig;
    void SetUp() override {
        bk::instvga();
        pc::clearviewport();
    }
    void paint_all(int c) {
        pc::setfillstyle(pc::SOLID_FILL, c);
        pc::bar(0, 0, bk::maxx, bk::maxy);
    }
    // Pixels not of colour c inside a region.
    int count_not(int c, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += pixel(rig.m, x, y) != c;
        return n;
    }
};

using Crop = Field;
using Shield = Field;
using Crosshair = Field;

}  // namespace

TEST_F(Crop, DrawsInItsPlotWithTwentyOneSoilDrawsAndDelcropBlanksThePlot) {
    const struct { std::int8_t p; int x; } plots[] = {{0, 25}, {2, 238}, {4, 451}};
    for (auto c : plots) {
        SCOPED_TRACE(c.p);
        pc::clearviewport();
        pc::srand(7);
        bk::crop(c.p);
        const std::uint32_t after = rig.m.rand_state;
        pc::srand(7);
        for (int n = 0; n < 21; ++n) pc::random(2);
        EXPECT_EQ(after, rig.m.rand_state);

        for (int y = 449; y <= 479; ++y) EXPECT_EQ(pixel(rig.m, c.x, y), 10) << y;
        EXPECT_EQ(pixel(rig.m, c.x, 448), 0);
        EXPECT_EQ(pixel(rig.m, c.x - 3, 470), 2);  // a leaf
        // Nothing outside the plot; the plot is not empty.
        const int outside = count_not(0, 0, 0, 639, 479) - count_not(0, c.x - 11, 449, c.x + 11, 479);
        EXPECT_EQ(outside, 0);
        EXPECT_EQ(pc::getcolor(), 58);

        paint_all(6);
        bk::crop(c.p);
        bk::delcrop(c.p);
        EXPECT_EQ(count_not(0, c.x - 11, 449, c.x + 11, 479), 0);
        EXPECT_EQ(count_not(6, 0, 0, 639, 479), 23 * 31);  // the rest survives
        EXPECT_EQ(pixel(rig.m, c.x - 12, 479), 6);
        EXPECT_EQ(pixel(rig.m, c.x + 12, 479), 6);
        EXPECT_EQ(pixel(rig.m, c.x, 448), 6);
    }
}

TEST_F(Crop, PlantBlinksTenTimesAndLeavesThePlotBlank) {
    const std::uint64_t t0 = rig.m.now_ns();
    bk::plant(1);
    ASSERT_EQ(rig.host.tones.size(), 20u);
    for (std::size_t k = 0; k < 20; ++k)
        EXPECT_EQ(rig.host.tones[k].second, k % 2 ? 0 : divisor(666)) << k;
    // Each chirp lasts its 100 ms delay plus a speaker write.
    for (std::size_t k = 0; k < 20; k += 2) {
        const std::uint64_t d = rig.host.tones[k + 1].first - rig.host.tones[k].first;
        EXPECT_GE(d, 100'000'000u);
        EXPECT_LT(d, 101'000'000u);
    }
    EXPECT_GE(rig.m.now_ns() - t0, 2'000'000'000u);
    EXPECT_EQ(rig.m.speaker_divisor(), 0);
    EXPECT_EQ(count_not(0, 0, 0, 639, 479), 0);
}

TEST_F(Shield, ArcsRiseOnePerTwentyMillisecondsUpToTheMiddle) {
    const struct { std::int8_t size; int arcs; } cases[] = {{0, 0}, {1, 20}, {13, 241}, {-1, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<int>(c.size));
        pc::clearviewport();
        pc::sound(1000);
        rig.host.tones.clear();
        bk::drawshield(c.size);

        // One tone per arc, rising by 3 Hz from maxy, then silence.
        ASSERT_EQ(rig.host.tones.size(), static_cast<std::size_t>(c.arcs + 1));
        for (int i = 0; i < c.arcs; ++i) ASSERT_EQ(rig.host.tones[i].second, divisor(479 + 3 * i)) << i;
        EXPECT_EQ(rig.host.tones.back().second, 0);
        EXPECT_EQ(pc::getcolor(), 3);

        // Each arc's top is at (239, 240 - i); none above the last.
        for (int i = 0; i < c.arcs; ++i) ASSERT_EQ(pixel(rig.m, 239, 240 - i), 3) << i;
        if (c.arcs < 241) {
            EXPECT_EQ(pixel(rig.m, 239, 240 - c.arcs), 0);
        }
        if (c.arcs == 0) {
            EXPECT_EQ(count_not(0, 0, 0, 639, 479), 0);
        }
        if (c.arcs == 20) {
            const std::uint64_t d = rig.host.tones.back().first - rig.host.tones.front().first;
            EXPECT_GE(d, 400'000'000u);
            EXPECT_LT(d, 450'000'000u);
        }
    }
}

TEST_F(Crosshair, DrawnInTheCurrentColourUnlessAProbeSeesTheShield) {
    const int x = 200, y = 150;
    const struct { int sx, sy; bool drawn; } cases[] = {
        {-100, -100, true},  // no shield about
        {x + 1, y - 7, false},
        {x + 7, y + 1, false},
        {x - 1, y + 7, false},
        {x - 7, y - 1, false},
        {x + 7, y - 1, true},  // next to a probe, not on one
    };
    for (auto c : cases) {
        SCOPED_TRACE(testing::Message() << c.sx << "," << c.sy);
        pc::clearviewport();
        if (c.sx >= 0) pc::putpixel(c.sx, c.sy, 3);
        pc::setcolor(12);
        bk::crosshair(x, y);
        const int marks = count_not(0, 0, 0, 639, 479) - (c.sx >= 0);
        if (!c.drawn) {
            EXPECT_EQ(marks, 0);
            continue;
        }
        EXPECT_EQ(pixel(rig.m, x, y), 12);
        EXPECT_EQ(count_not(0, x - 7, y - 7, x + 7, y + 7), marks + (c.sx >= 0));
        // Two rings and two arms, the arms ending 7 out.
        std::vector<int> got;
        for (int py = y - 8; py <= y + 8; ++py)
            for (int px = x - 8; px <= x + 8; ++px) got.push_back(pixel(rig.m, px, py) == 12);
        pc::clearviewport();
        pc::circle(x, y, 3);
        pc::circle(x, y, 5);
        pc::line(x - 7, y, x + 7, y);
        pc::line(x, y - 7, x, y + 7);
        std::vector<int> want;
        for (int py = y - 8; py <= y + 8; ++py)
            for (int px = x - 8; px <= x + 8; ++px) want.push_back(pixel(rig.m, px, py) == 12);
        EXPECT_EQ(got, want);
    }
}
