#include <gtest/gtest.h>

#include "shell/display.h"
#include "shell/platform/graphics.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

struct Screen : ::testing::Test {
    Rig rig;
    void SetUp() override { bk::instvga(); }
    // Bounding box of the pixels of colour c inside a region.
    struct Box { int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1; };
    Box box_of(int c, int rx0 = 0, int ry0 = 0, int rx1 = 639, int ry1 = 479) {
        Box b;
        for (int y = ry0; y <= ry1; ++y)
            for (int x = rx0; x <= rx1; ++x)
                if (pixel(rig.m, x, y) == c) {
                    b.x0 = std::min(b.x0, x); b.y0 = std::min(b.y0, y);
                    b.x1 = std::max(b.x1, x); b.y1 = std::max(b.y1, y);
                }
        return b;
    }
    void paint_all(int c) {
        pc::setfillstyle(pc::SOLID_FILL, c);
        pc::bar(0, 0, bk::maxx, bk::maxy);
    }
};

}  // namespace

TEST_F(Screen, StartUpReportsTheAdapterAndSetsTheGlobals) {
    EXPECT_EQ(bk::maxx, 639);
    EXPECT_EQ(bk::maxy, 479);
    EXPECT_EQ(bk::lx, 479);
    EXPECT_EQ(pc::textheight("X"), 20);
    // Two white report lines on rows 0 and 1, nothing below.
    auto white = box_of(15);
    EXPECT_GE(white.y0, 0);
    EXPECT_LT(white.y1, 40);
    EXPECT_GT(white.y1, 20);
}

TEST_F(Screen, CtextBarIsShiftedLeftAndReachesIntoTheNextRow) {
    paint_all(2);
    pc::setcolor(15);
    const char* s = "Hello";
    int tw = pc::textwidth(s);
    bk::ctext(100, 5, s);
    auto black = box_of(0);
    EXPECT_EQ(black.x0, 95);
    EXPECT_EQ(black.x1, 100 + tw - 5);
    EXPECT_EQ(black.y0, 5 * 20 + 4);
    EXPECT_EQ(black.y1, 6 * 20 + 4);
    auto text = box_of(15);
    EXPECT_GE(text.x0, 100);
    EXPECT_GE(text.y0, 100);
    EXPECT_EQ(pc::getcolor(), 15);
}

TEST_F(Screen, BottomRowsCountUpFromTheEdge) {
    paint_all(2);
    pc::setcolor(15);
    bk::ctext(10, 101, "Ay");
    auto black = box_of(0);
    EXPECT_EQ(black.y0, 479 - 20);
    EXPECT_EQ(black.y1, 479 - 3);
    auto text = box_of(15);
    EXPECT_GE(text.y0, 479 - 20 - 3);
    EXPECT_LE(text.y1, 479 - 3 - 1 + 1);

    paint_all(2);
    bk::ictext(10, 101, 7);
    auto digits = box_of(5);
    EXPECT_GE(digits.y0, 479 - 20);
    auto nbar = box_of(0);
    EXPECT_EQ(nbar.y0, 479 - 20 + 3);
    EXPECT_EQ(nbar.y1, 479);
}

TEST_F(Screen, IctextWipesOneDigitMoreAndKeepsTheCallersColour) {
    // A number that lost one digit leaves nothing behind; one that lost more
    // keeps the old digits beyond the new number's one-digit-wider bar.
    struct Case { std::uint32_t before, after; bool stale; };
    const Case cases[] = {{100, 99, false}, {10, 9, false}, {0, 0, false}, {12345, 7, true}};
    for (auto c : cases) {
        paint_all(0);
        pc::setcolor(14);
        bk::ictext(50, 3, c.before);
        bk::ictext(50, 3, c.after);
        EXPECT_EQ(pc::getcolor(), 14);
        EXPECT_EQ(box_of(14).x1, -1);
        char now[16], wider[16];
        std::snprintf(now, sizeof now, "%u", c.after);
        std::snprintf(wider, sizeof wider, "%u", c.after * 10);
        auto digits = box_of(5);
        ASSERT_GE(digits.x1, 0) << "nothing drawn for " << c.after;
        EXPECT_GE(digits.y0, 3 * 20 + 4) << c.before << " -> " << c.after;
        if (c.stale) {
            EXPECT_GT(digits.x1, 50 + pc::textwidth(wider));
            EXPECT_EQ(box_of(5, 50 + pc::textwidth(now), 0, 50 + pc::textwidth(wider), 479).x1, -1);
        } else {
            EXPECT_LT(digits.x1, 50 + pc::textwidth(now)) << c.before << " -> " << c.after;
        }
    }
    // The bar of 0 is exactly as wide as "0".
    paint_all(2);
    bk::ictext(50, 3, 0);
    auto black = box_of(0);
    EXPECT_EQ(black.x0, 50);
    EXPECT_EQ(black.x1, 50 + pc::textwidth("0"));
    EXPECT_EQ(black.y0, 3 * 20 + 4);
    EXPECT_EQ(black.y1, 4 * 20);
}

TEST_F(Screen, JingleAndKeyDrain) {
    rig.m.type_key('a');
    rig.m.type_key('b');
    bk::clrbuf();
    EXPECT_FALSE(rig.m.key_waiting());
    bk::clrbuf();  // an empty buffer returns at once

    rig.host.tones.clear();
    std::uint64_t t0 = rig.m.now_ns();
    bk::dedede();
    const std::pair<std::uint64_t, std::uint16_t> want[] = {
        {0, 1193180 / 500}, {300, 0}, {350, 1193180 / 500}, {600, 1193180 / 750}, {1000, 0}};
    ASSERT_EQ(rig.host.tones.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        // Milliseconds after the start, give or take the port writes' cost.
        double ms = static_cast<double>(rig.host.tones[i].first - t0) / 1e6;
        EXPECT_NEAR(ms, static_cast<double>(want[i].first), 0.1) << i;
        EXPECT_EQ(rig.host.tones[i].second, want[i].second) << i;
    }
}

TEST(ScreenModes, OtherModesUseTheBitmapFontOnAnEightPixelGrid) {
    const pc::Video modes[] = {pc::Video::vga350, pc::Video::ega, pc::Video::ega64, pc::Video::vga200};
    for (auto v : modes) {
        pc::Config cfg;
        cfg.video = v;
        Rig rig(cfg);
        bk::instvga();
        EXPECT_EQ(pc::textheight("X"), 8);
        EXPECT_EQ(bk::maxy, v == pc::Video::vga200 ? 199 : 349);
        // Adapter lines on rows 0 (and 1 for VGA): all within the top 16 pixels.
        auto s = rig.m.screen();
        int lowest = -1;
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                if (s.pixels[y * s.width + x] == 15) lowest = y;
        EXPECT_GE(lowest, 0);
        EXPECT_LT(lowest, v == pc::Video::ega || v == pc::Video::ega64 ? 8 : 16);
    }
}
