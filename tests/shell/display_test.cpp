#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>

#include "shell/display.h"
#include "shell/menu.h"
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

namespace {

// The modes with the 8x8 font: its rows are as tall as its glyphs, so a bar
// has room for the text it replaces and nothing more.
const pc::Video grid_modes[] = {pc::Video::vga350, pc::Video::vga200, pc::Video::ega, pc::Video::ega64};

const char* name_of(pc::Video v) {
    switch (v) {
    case pc::Video::vga350: return "vga350";
    case pc::Video::vga200: return "vga200";
    case pc::Video::ega: return "ega";
    case pc::Video::ega64: return "ega64";
    default: return "?";
    }
}

pc::Config config(pc::Video v) {
    pc::Config c;
    c.video = v;
    return c;
}

int differing(const testing_support::Picture& a, const testing_support::Picture& b) {
    int n = 0;
    for (std::size_t i = 0; i < a.size(); ++i) n += a[i] != b[i];
    return n;
}

}  // namespace

TEST(EightPixelGrid, BarsAreExactlyTheTextsCell) {
    for (auto v : grid_modes) {
        SCOPED_TRACE(name_of(v));
        Rig rig(config(v));
        bk::instvga();
        const int maxy = bk::maxy;
        // Whatever a call changed on a green screen: its bar and its glyphs.
        auto touched = [&](auto draw) {
            pc::setfillstyle(pc::SOLID_FILL, 2);
            pc::bar(0, 0, bk::maxx, bk::maxy);
            pc::setcolor(15);
            draw();
            int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
            for (int y = 0; y <= maxy; ++y)
                for (int x = 0; x <= bk::maxx; ++x)
                    if (pixel(rig.m, x, y) != 2) {
                        x0 = std::min(x0, x); y0 = std::min(y0, y);
                        x1 = std::max(x1, x); y1 = std::max(y1, y);
                    }
            return std::array<int, 4>{x0, y0, x1, y1};
        };
        const int hello = pc::textwidth("Hello"), ay = pc::textwidth("Ay");
        const struct { const char* what; std::function<void()> draw; std::array<int, 4> cell; } cases[] = {
            {"label, top row", [] { bk::ctext(100, 5, "Hello"); }, {100, 40, 100 + hello - 1, 47}},
            // Bottom rows: labels on the numbers' grid, row 101 the last full cell.
            {"label, bottom row", [] { bk::ctext(10, 101, "Ay"); }, {10, maxy - 8, 10 + ay - 1, maxy - 1}},
            {"number 0", [] { bk::ictext(50, 3, 0); }, {50, 24, 57, 31}},
            {"number, one digit wider", [] { bk::ictext(50, 3, 25); }, {50, 24, 50 + 3 * 8 - 1, 31}},
            {"number, bottom row", [] { bk::ictext(50, 101, 7); }, {50, maxy - 8, 50 + 2 * 8 - 1, maxy - 1}},
            {"empty label", [] { bk::ctext(100, 5, ""); }, {1 << 30, 1 << 30, -1, -1}},
        };
        for (const auto& c : cases) EXPECT_EQ(touched(c.draw), c.cell) << c.what;
    }
}

TEST(EightPixelGrid, RedrawnNumberLeavesExactlyTheNewText) {
    // The battle's and the shop's rewrites, between labels on the rows above
    // and below: the picture must be the one with the new number alone.
    const struct { std::int16_t row; std::uint32_t before, after; } cases[] = {
        {9, 25, 24},     // ammunition
        {15, 10, 9},     // incoming, losing a digit
        {15, 100, 99},
        {3, 0, 50},      // the score growing
        {103, 10, 9},    // the shop's bottom rows
        {105, 25, 24},
    };
    for (auto v : grid_modes) {
        SCOPED_TRACE(name_of(v));
        Rig rig(config(v));
        bk::instvga();
        for (auto c : cases) {
            auto draw = [&](bool with_old) {
                pc::clearviewport();
                pc::setcolor(7);
                bk::ctext(489, static_cast<std::int16_t>(c.row - 1), "Super Bombs:");
                bk::ctext(489, static_cast<std::int16_t>(c.row + 1), "Gun Power:");
                if (with_old) bk::ictext(489, c.row, c.before);
                bk::ictext(489, c.row, c.after);
                return testing_support::picture(rig.m);
            };
            const auto redrawn = draw(true);
            EXPECT_EQ(differing(redrawn, draw(false)), 0) << "row " << c.row << ": " << c.before << " -> " << c.after;
        }
    }
}

TEST(EightPixelGrid, MenuLinesLeaveEachOtherWhole) {
    // Each key label sits on the row above its entry: the menu must look like
    // its lines drawn each on its own.
    const struct { std::int16_t row; int colour; const char* text; } lines[] = {
        {1, 61, "Budkeep 1.03"}, {3, 61, bk::author_notice},
        {6, 57, "(N)"}, {7, 61, "New Game"}, {9, 57, "(L)"}, {10, 61, "Load Game"},
        {12, 57, "(C)"}, {13, 61, "Credits"}, {15, 57, "(I)"}, {16, 61, "Story & Instructions"},
        {18, 57, "(H)"}, {19, 61, "View the High Scores"}, {21, 57, "(Q)"}, {22, 61, "Quit"},
    };
    for (auto v : grid_modes) {
        SCOPED_TRACE(name_of(v));
        Rig rig(config(v));
        bk::instvga();
        bk::menu();
        const auto shown = testing_support::picture(rig.m);
        testing_support::Picture alone(shown.size(), 0);
        for (const auto& l : lines) {
            pc::clearviewport();
            pc::setcolor(l.colour);
            bk::centertext(l.row, l.text);
            const auto one = testing_support::picture(rig.m);
            for (std::size_t i = 0; i < one.size(); ++i)
                if (one[i] != 0) alone[i] = one[i];
        }
        EXPECT_EQ(differing(shown, alone), 0);
    }
}
