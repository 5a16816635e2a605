/*
 * Exercises the BGI-style drawing calls against an emulated machine and inspects the resulting
 * framebuffer, clock and redraw bookkeeping. The drawing calls are free functions that act on the
 * machine last given to set_machine, so the fixture creates a machine, installs it and calls
 * initgraph before a test draws. Most tests then draw and measure the lit pixels through the
 * fixture's helpers. The later ones attach a host and set deadlines to see when drawing time is
 * charged, when the host is called and where the batched sweep stops.
 */
#include "shell/platform/graphics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/machine.h"

namespace {

using namespace pc;

// Holds inclusive pixel bounds and a count. The defaults describe an empty picture, with left and
// top beyond any screen and right and bottom before it, so the first pixel found sets all four.
struct Box {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    long count = 0;
};

class Gfx : public ::testing::Test {
protected:
    void SetUp() override { start(Video::vga); }

    // May be called again within a test to change the adapter or costs. The assignment destroys
    // the previous machine, so set_machine has to follow at once, before any drawing call can use
    // the old pointer.
    void start(Video v, Costs costs = Costs{}) {
        Config cfg;
        cfg.video = v;
        cfg.costs = costs;
        machine = std::make_unique<Machine>(cfg);
        set_machine(machine.get());
        int driver = DETECT, mode = 0;
        initgraph(&driver, &mode, "");
    }

    // Reads the framebuffer directly, one byte per pixel, row by row. Unlike getpixel it does no
    // range check, so x and y must lie on the screen.
    int px(int x, int y) const { return machine->gfx.fb[static_cast<std::size_t>(y) * machine->gfx.width + x]; }

    // Bounds and number of pixels not black (or of one colour).
    Box lit(int color = -1) const {
        Box b;
        const GraphicsState& g = machine->gfx;
        for (int y = 0; y < g.height; ++y)
            for (int x = 0; x < g.width; ++x) {
                int c = px(x, y);
                // A negative colour selects any pixel that is not 0; otherwise only exact matches
                // count, so lit(0) would count the black ones.
                if (color < 0 ? c == 0 : c != color) continue;
                b.left = std::min(b.left, x);
                b.right = std::max(b.right, x);
                b.top = std::min(b.top, y);
                b.bottom = std::max(b.bottom, y);
                ++b.count;
            }
        return b;
    }

    std::unique_ptr<Machine> machine;
};

TEST_F(Gfx, InitReportsTheAdapter) {
    struct Case {
        Video video;
        int driver, mode, maxx, maxy;
    } cases[] = {
        {Video::vga, VGA, 2, 639, 479},
        {Video::vga350, VGA, 1, 639, 349},
        {Video::ega, EGA, 1, 639, 349},
        {Video::ega64, EGA64, 1, 639, 349},
    };
    for (const Case& c : cases) {
        Config cfg;
        cfg.video = c.video;
        machine = std::make_unique<Machine>(cfg);
        set_machine(machine.get());
        // Starting mode at -1 shows that initgraph stores the chosen mode itself; the default of 0
        // would not match any case either, but -1 is no mode at all.
        int driver = DETECT, mode = -1;
        initgraph(&driver, &mode, "");
        EXPECT_EQ(graphresult(), grOk);
        EXPECT_EQ(driver, c.driver);
        EXPECT_EQ(mode, c.mode);
        EXPECT_EQ(getgraphmode(), c.mode);
        EXPECT_EQ(getmaxx(), c.maxx);
        EXPECT_EQ(getmaxy(), c.maxy);
        EXPECT_EQ(getcolor(), 15);
        EXPECT_EQ(lit().count, 0);
        EXPECT_TRUE(machine->screen().text_mode == false);
    }
}

TEST_F(Gfx, NoAdapterIsNotDetected) {
    Config cfg;
    cfg.video = Video::none;
    machine = std::make_unique<Machine>(cfg);
    set_machine(machine.get());
    int driver = DETECT, mode = 0;
    initgraph(&driver, &mode, "");
    // The failure is reported twice: through the driver variable, and through graphresult, which
    // falls back to grOk once it has been read.
    EXPECT_EQ(driver, grNotDetected);
    EXPECT_FALSE(machine->gfx.active);
    EXPECT_EQ(graphresult(), grNotDetected);
    EXPECT_EQ(graphresult(), grOk);  // read once
    EXPECT_STREQ(grapherrormsg(grNotDetected), "Graphics hardware not detected");
    EXPECT_STREQ(grapherrormsg(grOk), "No error");
    EXPECT_STREQ(grapherrormsg(grInvalidFont), "Invalid font file");
    EXPECT_STREQ(grapherrormsg(-99), "Graphics error");
    // Drawing without the graphics mode is harmless.
    bar(0, 0, 10, 10);
    EXPECT_EQ(getpixel(5, 5), 0);
}

TEST_F(Gfx, RegistersOnlyTheKnownImages) {
    EXPECT_EQ(registerbgidriver(nullptr), grInvalidDriver);
    EXPECT_EQ(registerbgidriver(&egavga_driver_image), VGA);
    EXPECT_EQ(registerbgifont(nullptr), grInvalidFont);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);
    // Asking for a font that has not been registered sets the error but leaves the current style
    // in force, as the height of 8 shows.
    EXPECT_EQ(graphresult(), grFontNotFound);
    EXPECT_EQ(textheight("A"), 8);  // the old style stays
    EXPECT_EQ(registerbgifont(&triplex_font_image), TRIPLEX_FONT);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);
    EXPECT_EQ(graphresult(), grOk);
    EXPECT_EQ(textheight("A"), 20);
}

TEST_F(Gfx, ClipsAtTheEdges) {
    struct Case {
        const char* what;
        std::function<void()> draw;
        Box want;
    } cases[] = {
        {"bar over the top left", [] { bar(-10, -10, 5, 5); }, {0, 0, 5, 5, 36}},
        {"bar over the bottom right", [] { bar(630, 470, 700, 500); }, {630, 470, 639, 479, 100}},
        {"bar wholly off", [] { bar(-50, 100, -1, 200); }, {}},
        {"line across", [] { line(-100, 10, 700, 10); }, {0, 10, 639, 10, 640}},
        {"line off the bottom", [] { line(0, 480, 639, 900); }, {}},
        {"extreme diagonal", [] { line(-32768, -32768, 32767, 32767); }, {0, 0, 479, 479, 480}},
        {"circle at the corner", [] { circle(0, 0, 10); }, {0, 0, 10, 10, -1}},
        {"fillellipse at the right edge", [] { fillellipse(639, 240, 20, 20); }, {619, 220, 639, 260, -1}},
        {"coordinates wrap to 16 bits", [] { putpixel(65536 + 5, 7 - 65536, 15); }, {5, 7, 5, 7, 1}},
        {"radius wraps to 16 bits", [] { circle(320, 240, 65536 + 10); }, {310, 230, 330, 250, -1}},
    };
    for (const Case& c : cases) {
        clearviewport();
        c.draw();
        Box b = lit();
        // An empty result has only the sentinel bounds, so there is nothing to compare beyond the
        // count.
        if (c.want.count == 0) {
            EXPECT_EQ(b.count, 0) << c.what;
            continue;
        }
        EXPECT_EQ(b.left, c.want.left) << c.what;
        EXPECT_EQ(b.top, c.want.top) << c.what;
        EXPECT_EQ(b.right, c.want.right) << c.what;
        EXPECT_EQ(b.bottom, c.want.bottom) << c.what;
        if (c.want.count > 0) {
            EXPECT_EQ(b.count, c.want.count) << c.what;
        }
    }
}

TEST_F(Gfx, GetpixelOffTheScreenIsBlack) {
    // With the whole screen lit in colour 15, a 0 can only come from the range check. The last
    // column value is off the screen with or without wrapping: 100000 becomes -31072 in 16 bits.
    bar(0, 0, 639, 479);
    for (auto [x, y] : {std::pair{-1, 0}, {640, 0}, {0, -1}, {0, 480}, {-32768, 32767}, {100000, 5}})
        EXPECT_EQ(getpixel(x, y), 0) << x << "," << y;
    EXPECT_EQ(getpixel(639, 479), 15);
}

TEST_F(Gfx, HugeAndNegativeRadii) {
    // Negative radii draw nothing.
    circle(320, 240, -5);
    arc(320, 240, 0, 360, -1);
    fillellipse(320, 240, -1, 5);
    fillellipse(320, 240, 5, -1);
    EXPECT_EQ(lit().count, 0);

    // Huge ones draw their visible part and return.
    circle(320, 240, 30000);
    arc(320, 240, 0, 90, 32767);
    // The rightmost and lowest points reach only -32768 + 32767 = -1, one pixel short of the
    // screen.
    circle(-32768, -32768, 32767);
    EXPECT_EQ(lit().count, 0);
    circle(0, 30000, 29990);  // its top passes through row 10
    EXPECT_EQ(getpixel(0, 10), 15);
    setfillstyle(SOLID_FILL, 3);
    // Both radii take the outline far beyond the edges, so only the interior is visible and it
    // must cover each of the 640 * 480 pixels.
    fillellipse(320, 240, 32767, 32767);
    EXPECT_EQ(lit(3).count, 640L * 480);
}

TEST_F(Gfx, OnlyTheLowFourBitsOfAColourShow) {
    struct Case {
        int color, shown;
    } cases[] = {{56, 8}, {63, 15}, {20, 4}, {-1, 15}, {16, 0}};
    for (const Case& c : cases) {
        putpixel(10, 10, c.color);
        EXPECT_EQ(getpixel(10, 10), c.shown) << c.color;
        setcolor(c.color);
        // The current colour is kept as it was given; the masking happens only when a pixel is
        // written.
        EXPECT_EQ(getcolor(), c.color);
        line(20, 20, 30, 20);
        EXPECT_EQ(getpixel(25, 20), c.shown) << c.color;
        setfillstyle(SOLID_FILL, c.color);
        bar(40, 40, 50, 50);
        EXPECT_EQ(getpixel(45, 45), c.shown) << c.color;
    }
}

TEST_F(Gfx, FillellipseOutlineBoundsItsInterior) {
    // Outline and interior get different colours, so each pixel tells which part of the call
    // painted it.
    setcolor(4);
    setfillstyle(SOLID_FILL, 2);
    fillellipse(100, 100, 20, 10);
    Box all = lit();
    EXPECT_EQ(all.left, 80);
    EXPECT_EQ(all.right, 120);
    EXPECT_EQ(all.top, 90);
    EXPECT_EQ(all.bottom, 110);
    EXPECT_EQ(px(100, 100), 2);
    // Every row and column of the shape starts and ends with the outline.
    for (int y = all.top; y <= all.bottom; ++y) {
        // The scans skip the black corners of the bounding box from both sides. They have no limit
        // of their own and rely on the row holding at least one lit pixel.
        int l = all.left, r = all.right;
        while (px(l, y) == 0) ++l;
        while (px(r, y) == 0) --r;
        EXPECT_EQ(px(l, y), 4) << y;
        EXPECT_EQ(px(r, y), 4) << y;
        // No pixel between the two rim pixels may stay black, otherwise the interior would have a
        // gap next to the outline.
        for (int x = l; x <= r; ++x) EXPECT_NE(px(x, y), 0) << x << "," << y;
    }
    for (int x = all.left; x <= all.right; ++x) {
        int t = all.top, b = all.bottom;
        while (px(x, t) == 0) ++t;
        while (px(x, b) == 0) --b;
        EXPECT_EQ(px(x, t), 4) << x;
        EXPECT_EQ(px(x, b), 4) << x;
    }
    // A circle of the same radii is that outline.
    clearviewport();
    setcolor(7);
    circle(100, 100, 20);
    Box ring = lit();
    clearviewport();
    fillellipse(100, 100, 20, 20);
    // The interior is still colour 2, so counting colour 7 picks out the ellipse's outline alone.
    EXPECT_EQ(lit(7).count, ring.count);
}

TEST_F(Gfx, FillellipseEdgeCases) {
    setcolor(4);
    setfillstyle(SOLID_FILL, 2);
    // With both radii 0 the shape is a single pixel, and it takes the outline colour, not the
    // fill.
    fillellipse(50, 50, 0, 0);
    Box dot = lit();
    EXPECT_EQ(dot.count, 1);
    EXPECT_EQ(px(50, 50), 4);

    // EMPTY_FILL paints the interior in the background colour.
    setfillstyle(SOLID_FILL, 9);
    // A coloured ground is needed first: painting black on a black screen could not be told from
    // painting nothing.
    bar(0, 0, 639, 479);
    setfillstyle(EMPTY_FILL, 5);
    fillellipse(320, 240, 30, 30);
    // The centre becomes 0 although 5 was given as the fill colour. The rim stands at 320 + 30 =
    // 350, and the pixel after it keeps the ground's colour 9.
    EXPECT_EQ(px(320, 240), 0);
    EXPECT_EQ(px(350, 240), 4);
    EXPECT_EQ(px(351, 240), 9);
}

TEST_F(Gfx, BarTakesItsCornersInAnyOrder) {
    setcolor(4);  // a bar has no outline
    setfillstyle(SOLID_FILL, 6);
    for (auto [l, t, r, b] : {std::array{10, 20, 30, 25}, {30, 20, 10, 25}, {10, 25, 30, 20}, {30, 25, 10, 20}}) {
        clearviewport();
        bar(l, t, r, b);
        Box box = lit(6);
        // Both corners belong to the bar: columns 10 to 30 are 21 and rows 20 to 25 are 6,
        // together 126 pixels.
        EXPECT_EQ(box.count, 21 * 6);
        EXPECT_EQ(box.left, 10);
        EXPECT_EQ(box.top, 20);
        EXPECT_EQ(box.right, 30);
        EXPECT_EQ(box.bottom, 25);
        // The count of all lit pixels equals that of the fill colour, so nothing was drawn in the
        // current colour 4.
        EXPECT_EQ(lit().count, box.count);
    }
}

TEST_F(Gfx, CirclesAreRoundOnTheMonitor) {
    circle(320, 240, 100);
    Box b = lit();
    EXPECT_EQ(b.right - b.left, 200);
    EXPECT_EQ(b.bottom - b.top, 200);
    for (int y = b.top; y <= b.bottom; ++y)
        for (int x = b.left; x <= b.right; ++x)
            if (px(x, y)) {
                // Each lit pixel may lie up to one pixel off the ideal radius, which leaves room
                // for rounding to the grid but not for a flattened curve.
                EXPECT_NEAR(std::hypot(x - 320, y - 240), 100.0, 1.0) << x << "," << y;
            }

    // 350 lines: the pixels are taller, the circle fewer rows high.
    start(Video::vga350);
    circle(320, 175, 100);
    b = lit();
    EXPECT_EQ(b.right - b.left, 200);
    // The vertical radius is scaled with integer division: 100 * 7292 / 10000 gives 72, so the
    // height is 144 while the width stays 200.
    EXPECT_EQ(b.bottom - b.top, 2 * (100 * 7292 / 10000));
}

TEST_F(Gfx, ArcsCoverOnlyTheirAngles) {
    const int x = 320, y = 240, r = 50;
    // Angles run counterclockwise from the right, so 0 to 90 is the upper right quarter, and both
    // end points belong to it: the bounds touch the centre's column and row exactly.
    arc(x, y, 0, 90, r);
    Box b = lit();
    EXPECT_EQ(b.left, x);
    EXPECT_EQ(b.right, x + r);
    EXPECT_EQ(b.top, y - r);
    EXPECT_EQ(b.bottom, y);

    // Wrapping through 360: the right half.
    clearviewport();
    // The end angle is smaller than the start, so the arc goes on through 0 instead of being empty
    // or taking the other way round.
    arc(x, y, 270, 90, r);
    b = lit();
    EXPECT_EQ(b.left, x);
    EXPECT_EQ(b.top, y - r);
    EXPECT_EQ(b.bottom, y + r);

    // The four quadrants make the circle.
    clearviewport();
    // Neighbouring quarters meet at their end points. The full framebuffers are compared, so a
    // missing pixel at a joint or one outside the circle would show.
    for (int a = 0; a < 360; a += 90) arc(x, y, a, a + 90, r);
    std::vector<std::uint8_t> quarters = machine->gfx.fb;
    clearviewport();
    circle(x, y, r);
    EXPECT_EQ(machine->gfx.fb, quarters);
}

TEST_F(Gfx, TextStaysInsideItsMeasuredBox) {
    ASSERT_EQ(registerbgifont(&triplex_font_image), TRIPLEX_FONT);
    const char* strings[] = {"W", "Hello, world", "jqy_gp|", "\\/_", "MMMM iiii", "0123456789"};
    struct Style {
        int font, size;
    } styles[] = {{DEFAULT_FONT, 1}, {DEFAULT_FONT, 3}, {TRIPLEX_FONT, 1}, {TRIPLEX_FONT, 2},
                  {TRIPLEX_FONT, 3}, {TRIPLEX_FONT, 4}, {TRIPLEX_FONT, 5}, {TRIPLEX_FONT, 10}};
    for (const Style& st : styles) {
        settextstyle(st.font, HORIZ_DIR, st.size);
        for (const char* s : strings) {
            clearviewport();
            // The pen stands away from the screen's edges so that a pixel left of or above the box
            // is drawn and found, where at (0, 0) it would be clipped unseen.
            const int x = 7, y = 11;
            outtextxy(x, y, s);
            const int w = textwidth(s), h = textheight(s);
            Box b = lit();
            std::string what = std::string(s) + " font " + std::to_string(st.font) + " size " + std::to_string(st.size);
            // Checked even for text that runs off the right edge; only the box comparison below is
            // skipped for it, since clipping alters the bounds.
            ASSERT_GT(b.count, 0) << what;
            if (x + w > 640) continue;  // cut at the screen edge
            EXPECT_GE(b.left, x) << what;
            EXPECT_LE(b.right, x + w - 1) << what;
            EXPECT_GE(b.top, y) << what;
            EXPECT_LE(b.bottom, y + h - 1) << what;
        }
    }
}

// Draws a string once as a whole and once letter by letter, moving the pen by each letter's
// measured width. Equal pictures mean that widths are rounded per letter: rounding only the total
// would let the letters drift apart at some sizes.
TEST_F(Gfx, TextAdvancesByItsMeasuredWidth) {
    ASSERT_EQ(registerbgifont(&triplex_font_image), TRIPLEX_FONT);
    for (int size = 1; size <= 10; ++size) {
        settextstyle(TRIPLEX_FONT, HORIZ_DIR, size);
        const std::string s = "Keep 42";
        clearviewport();
        outtextxy(3, 5, s.c_str());
        // A copy, because the next drawing calls overwrite the framebuffer.
        std::vector<std::uint8_t> whole = machine->gfx.fb;
        clearviewport();
        int pen = 3, sum = 0;
        for (char c : s) {
            const char one[2] = {c, 0};
            outtextxy(pen, 5, one);
            pen += textwidth(one);
            sum += textwidth(one);
        }
        EXPECT_EQ(machine->gfx.fb, whole) << "size " << size;
        EXPECT_EQ(textwidth(s.c_str()), sum) << "size " << size;
    }
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 2);
    EXPECT_EQ(textheight("x"), 20);
    settextstyle(TRIPLEX_FONT, HORIZ_DIR, 4);
    EXPECT_EQ(textheight("x"), 31);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 1);
    EXPECT_EQ(textheight("x"), 8);
    EXPECT_EQ(textwidth("abc"), 24);
    settextstyle(DEFAULT_FONT, HORIZ_DIR, 99);  // clamped to 10
    // The default font's cell of 8 rows times the largest size of 10 gives 80.
    EXPECT_EQ(textheight("x"), 80);
}

TEST_F(Gfx, DrawingChargesWhatIsVisible) {
    // The unit costs are powers of ten far enough apart that the elapsed time reads as separate
    // counts. The clipped bar, 5 rows of 5 pixels, gives 1,005,025,000 ns: one call, 5 spans, 25
    // filled pixels.
    Costs c;
    c.draw_call = 1'000'000'000;
    c.span = 1'000'000;
    c.fill_pixel = 1000;
    c.plot_pixel = 1;
    start(Video::vga, c);
    struct Case {
        const char* what;
        std::function<void()> draw;
        std::uint64_t spans, filled, plotted;
    } cases[] = {
        {"clipped bar", [] { bar(-5, -5, 4, 4); }, 5, 25, 0},
        {"clipped line", [] { line(-10, 3, 9, 3); }, 0, 0, 10},
        {"dot", [] { fillellipse(5, 5, 0, 0); }, 0, 0, 1},
        {"off screen", [] { circle(-100, -100, 50); }, 0, 0, 0},
    };
    for (const Case& k : cases) {
        const std::uint64_t before = machine->now_ns();
        const std::uint64_t gen = machine->screen_generation();
        k.draw();
        EXPECT_EQ(machine->now_ns() - before, c.draw_call + k.spans * c.span + k.filled * c.fill_pixel + k.plotted)
            << k.what;
        // The generation moves exactly when some pixel was written, so a presenter can skip a
        // redraw after an invisible call.
        EXPECT_EQ(machine->screen_generation() != gen, k.filled + k.plotted > 0) << k.what;
    }
}

// A presenter compares only the rows a call says it drew on: a row that
// changed and is not among them would stay stale on the screen.
TEST_F(Gfx, EveryChangedRowIsAmongTheRowsTouched) {
    setcolor(14);
    setfillstyle(SOLID_FILL, 9);
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"putpixel", [] { putpixel(3, 7, 12); }},
        {"bar", [] { bar(10, 20, 30, 25); }},
        {"clipped bar", [] { bar(-5, 470, 4, 500); }},
        {"line", [] { line(0, 100, 639, 140); }},
        {"circle", [] { circle(300, 200, 60); }},
        {"arc", [] { arc(100, 300, 0, 180, 40); }},
        {"fillellipse", [] { fillellipse(400, 380, 50, 30); }},
        {"outtextxy", [] { outtextxy(20, 50, "Rows"); }},
        {"triplex", [] {
             settextstyle(TRIPLEX_FONT, HORIZ_DIR, 4);
             outtextxy(200, 400, "Rows");
         }},
        {"clearviewport", [] { clearviewport(); }},
    };
    for (const auto& [name, draw] : calls) {
        const auto s0 = machine->screen();
        // The state holds a pointer to the pixels, so the picture has to be copied before the call
        // draws over it.
        const std::vector<std::uint8_t> before(s0.pixels, s0.pixels + s0.width * s0.height);
        // Taken before the call, so that row_touched_since reports the rows this call flagged and
        // not those of the figures before it.
        const std::uint64_t gen = machine->screen_generation();
        draw();
        const auto s = machine->screen();
        int changed = 0, flagged = 0;
        for (int y = 0; y < s.height; ++y) {
            const bool differs = !std::equal(before.begin() + y * s.width, before.begin() + (y + 1) * s.width,
                                             s.pixels + y * s.width);
            changed += differs;
            flagged += machine->row_touched_since(y, gen);
            if (differs) {
                EXPECT_TRUE(machine->row_touched_since(y, gen)) << name << ": row " << y;
            }
        }
        // Keeps the row check from passing for want of anything to check: a call that drew nothing
        // would have no differing rows.
        EXPECT_GT(changed, 0) << name;
        // A figure flags its own rows, not the screen.
        if (std::string_view(name) != "clearviewport") {
            // Without this limit an implementation that flags the full screen on each call would
            // pass the check above.
            EXPECT_LT(flagged, s.height / 2) << name;
        }
    }
    // Only later changes count as touched. Row 0 was just cleared, yet measured from the current
    // generation it is not flagged.
    EXPECT_FALSE(machine->row_touched_since(0, machine->screen_generation()));
}

TEST_F(Gfx, ClosegraphReturnsToAClearTextScreen) {
    // Text written while graphics is active must not turn up afterwards: the first cell is blank
    // and the cursor is back in column 0.
    machine->console_write("before");
    closegraph();
    EXPECT_FALSE(machine->gfx.active);
    EXPECT_EQ(machine->text_cells()[0], ' ');
    EXPECT_EQ(machine->cursor_col(), 0);
    EXPECT_TRUE(machine->screen().text_mode);
}

}  // namespace

// A host may end the run (pc::Halt) whenever time reaches its deadline; a
// drawing call's cost must reach it where the exception can unwind, and with
// the picture already drawn (the host presents it).
TEST_F(Gfx, AHostMayEndTheRunInsideAnyDrawingCall) {
    struct Stopping : Host {
        std::uint64_t gen_seen = 0;
        void due(Machine& mc) override {
            // Notes the generation at the moment the host is called, then leaves through the
            // drawing call by exception.
            gen_seen = mc.screen_generation();
            throw Halt{0};
        }
        void key_wait(Machine&) override {}
        void speaker(std::uint64_t, std::uint16_t) override {}
        void console(std::string_view) override {}
    };
    auto host = std::make_unique<Stopping>();
    machine->attach(host.get());
    const std::pair<const char*, std::function<void()>> calls[] = {
        {"bar", [] { bar(0, 0, 9, 9); }},
        {"fillellipse", [] { fillellipse(50, 50, 20, 10); }},
        {"line", [] { line(0, 0, 99, 40); }},
        {"circle", [] { circle(100, 100, 30); }},
        {"arc", [] { arc(100, 100, 0, 90, 30); }},
        {"outtextxy", [] { outtextxy(10, 10, "Halt"); }},
    };
    for (const auto& [name, draw] : calls) {
        const std::uint64_t gen = machine->screen_generation();
        // One nanosecond ahead, so the cost of any drawing call passes the deadline. It is set
        // anew for each call, relative to the time the previous one had reached.
        machine->set_deadline(machine->now_ns() + 1);
        EXPECT_THROW(draw(), Halt) << name;
        EXPECT_NE(host->gen_seen, gen) << name << ": the host saw the picture before the call drew it";
    }
    // The host is a local and dies with the test body, while the machine lives on in the fixture,
    // so the pointer must be withdrawn first.
    machine->attach(nullptr);
}

// The sweep's quiet visits in one step: what it takes and where it stops.
// A visit costs 1670 + 2 x 2600 ns on the period machine.
TEST_F(Gfx, SweepQuietStopsWhereAVisitNeedsItsCalls) {
    struct Counting : Host {
        int due_calls = 0;
        void due(Machine&) override { ++due_calls; }
        void key_wait(Machine&) override {}
        void speaker(std::uint64_t, std::uint16_t) override {}
        // One host serves all the machines made below, and its count is never reset: a single call
        // to due in any case would show from there on.
        void console(std::string_view) override {}
    } host;
    constexpr std::uint64_t visit = 6870;
    struct Case {
        const char* what;
        int x, y, w, rows;
        std::uint64_t deadline_after;  // ns from the start; 0: none
        int trail_x, trail_y;          // a pixel of colour 12 there; -1: none
        long want;
        int want_x, want_y;
    };
    const Case cases[] = {
        {"to a trail pixel", 5, 3, 479, 480, 0, 15, 3, 10, 15, 3},
        {"a trail pixel first", 15, 3, 479, 480, 0, 15, 3, 0, 15, 3},
        {"to a trail pixel rows further", 470, 3, 479, 480, 0, 2, 5, 479 * 2 - 470 + 2, 2, 5},
        {"before the deadline's visit", 5, 3, 479, 480, 5 * visit + 1, -1, -1, 5, 10, 3},
        {"a deadline at a visit's end", 5, 3, 479, 480, 5 * visit, -1, -1, 4, 9, 3},
        {"round to the top left", 477, 9, 479, 10, 5 * visit + 1, -1, -1, 5, 3, 0},
        {"past the screen's right edge", 630, 0, 700, 480, 20 * visit + 1, 5, 1, 20, 650, 0},
        {"from off the field", 479, 3, 479, 480, 0, -1, -1, 0, 479, 3},
        {"from above the field", 5, -1, 479, 480, 0, -1, -1, 0, 5, -1},
    };
    for (const Case& c : cases) {
        start(Video::vga);
        machine->attach(&host);
        if (c.trail_x >= 0) putpixel(c.trail_x, c.trail_y, 12);
        // At a tick's edge: the tick lasts some 8,000 visits.
        machine->idle_until(machine->next_tick_ns());
        const std::uint64_t t0 = machine->now_ns();
        if (c.deadline_after) machine->set_deadline(t0 + c.deadline_after);
        const long tick = static_cast<long>(machine->bios_ticks());
        std::int16_t x = static_cast<std::int16_t>(c.x), y = static_cast<std::int16_t>(c.y);
        // The position is passed by reference and moved on. The two last arguments are the stop
        // colours; tick is the value the clock must still show.
        EXPECT_EQ(sweep_quiet(x, y, c.w, c.rows, tick, 4, 12), c.want) << c.what;
        EXPECT_EQ(x, c.want_x) << c.what;
        EXPECT_EQ(y, c.want_y) << c.what;
        EXPECT_EQ(machine->now_ns(), t0 + static_cast<std::uint64_t>(c.want) * visit) << c.what;
        EXPECT_EQ(host.due_calls, 0) << c.what;
    }

    // It takes every visit whose clock read still sees the tick, no more.
    start(Video::vga);
    machine->idle_until(machine->next_tick_ns());
    const long tick = static_cast<long>(machine->bios_ticks());
    const std::uint64_t edge = machine->next_tick_ns();
    std::int16_t x = 0, y = 0;
    const long n = sweep_quiet(x, y, 479, 480, tick, 4, 12);
    EXPECT_GT(n, 7000);
    // The field has far more cells than a tick has visits, so the sweep cannot have come round and
    // the position gives the count directly.
    EXPECT_EQ(x + 479 * y, n);
    // The clock is read 1670 ns into a visit. The last visit's read came before the edge, and the
    // next one's would come at or after it.
    EXPECT_LT(machine->now_ns() - visit + 1670, edge);
    EXPECT_GE(machine->now_ns() + 1670, edge);
    // Now the next clock read sees the next tick: nothing more.
    const std::uint64_t t1 = machine->now_ns();
    EXPECT_EQ(sweep_quiet(x, y, 479, 480, tick, 4, 12), 0);
    EXPECT_EQ(machine->now_ns(), t1);
    // A clock read at the tick's first nanosecond sees the new tick.
    machine->idle_until(machine->next_tick_ns());
    const std::uint64_t edge2 = machine->next_tick_ns();
    // Leaves room for 100 visits ending 1670 ns before the edge, so the read of visit 101 would
    // fall on the edge itself and must count as the new tick.
    machine->idle_until(edge2 - 1670 - 100 * visit);
    EXPECT_EQ(sweep_quiet(x, y, 479, 480, static_cast<long>(machine->bios_ticks()), 4, 12), 100);
    EXPECT_EQ(machine->now_ns() + 1670, edge2);
    EXPECT_EQ(sweep_quiet(x, y, 479, 480, static_cast<long>(machine->bios_ticks()), 4, 12), 0);
    // Black as a stop colour: off the screen counts as black.
    x = 639, y = 0;
    bar(0, 0, 639, 479);
    machine->idle_until(machine->next_tick_ns());
    // The pixel at 639 is lit and is passed; column 640 is inside the field but off the screen,
    // reads as black and stops the sweep after one visit.
    EXPECT_EQ(sweep_quiet(x, y, 700, 480, static_cast<long>(machine->bios_ticks()), 0, 12), 1);
    EXPECT_EQ(x, 640);
    machine->attach(nullptr);
}
