// BGI-style graphics services of the emulated PC: a 16-colour, one-page
// framebuffer of palette indices with the classic primitives, clipped at the
// screen edges. Only the low four bits of a colour count (56..63 show as
// 8..15). Every call charges its cost to the virtual clock (machine.h).
#pragma once

#include <cstdint>
#include <string>

#include "shell/platform/machine.h"

namespace pc {

// Error codes (graphresult) of the failures we emulate.
inline constexpr int grOk = 0;
inline constexpr int grNoInitGraph = -1;
inline constexpr int grNotDetected = -2;
inline constexpr int grInvalidDriver = -4;
inline constexpr int grFontNotFound = -8;
inline constexpr int grInvalidFont = -13;
inline constexpr int grInvalidFontNum = -14;

inline constexpr int DETECT = 0;
inline constexpr int EGA = 3, EGA64 = 4, VGA = 9;
inline constexpr int DEFAULT_FONT = 0, TRIPLEX_FONT = 1;
inline constexpr int HORIZ_DIR = 0;
inline constexpr int EMPTY_FILL = 0, SOLID_FILL = 1;

// The font and driver images held in the program's memory.
struct FontImage;
struct DriverImage;
extern const FontImage triplex_font_image;
extern const DriverImage egavga_driver_image;

int registerbgifont(const FontImage* font);      // font number, or grInvalidFont
int registerbgidriver(const DriverImage* driver); // driver number
void initgraph(int* driver, int* mode, const char* path);
void closegraph();
int graphresult();                 // and resets it to grOk
const char* grapherrormsg(int code);
int getgraphmode();
int getmaxx();
int getmaxy();
void getaspectratio(int* xasp, int* yasp);

void settextstyle(int font, int direction, int charsize);
int textwidth(const char* s);
int textheight(const char* s);
void outtextxy(int x, int y, const char* s);

void setcolor(int c);
int getcolor();
void setfillstyle(int pattern, int color);

void bar(int left, int top, int right, int bottom);
void fillellipse(int x, int y, int rx, int ry);
void line(int x0, int y0, int x1, int y1);
void circle(int x, int y, int r);
void arc(int x, int y, int start_angle, int end_angle, int r);
void clearviewport();

// A battle's idle sweep calls getpixel twice a visit, some 290,000 times an
// emulated second: the pixel services are inline.
inline void putpixel(int x, int y, int color) {
    Machine& mc = m();
    mc.charge(mc.costs().putpixel);
    GraphicsState& g = mc.gfx;
    if (!g.active) return;
    // The 16-bit library saw coordinates as signed words.
    x = static_cast<std::int16_t>(x);
    y = static_cast<std::int16_t>(y);
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(g.width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(g.height))
        return;
    g.fb[static_cast<std::size_t>(y) * static_cast<unsigned>(g.width) + static_cast<unsigned>(x)] =
        static_cast<std::uint8_t>(color & 15);
    mc.touch_rows(y, y + 1);
}

inline int getpixel(int x, int y) {  // 0 off the screen
    Machine& mc = m();
    mc.charge(mc.costs().getpixel);
    const GraphicsState& g = mc.gfx;
    if (!g.active) return 0;
    x = static_cast<std::int16_t>(x);
    y = static_cast<std::int16_t>(y);
    if (static_cast<unsigned>(x) >= static_cast<unsigned>(g.width) ||
        static_cast<unsigned>(y) >= static_cast<unsigned>(g.height))
        return 0;
    return g.fb[static_cast<std::size_t>(y) * static_cast<unsigned>(g.width) + static_cast<unsigned>(x)];
}

// A battle's idle sweep visits the pixels of a field w wide and rows high in
// reading order, round and round, until the BIOS tick moves on from `tick`;
// each visit reads the clock once and the pixel twice, and one of neither
// colour a nor b changes nothing but the sweep's position. This takes a run
// of such visits from (x, y) in one step, charging the time their calls
// would. It stops before a pixel of colour a or b, before the visit whose
// clock read would see another tick, and before the visit in which the
// host's next deadline falls, so that the deadline still comes inside an
// ordinary call, at the same moment. Returns the visits taken; none from a
// position off the field.
long sweep_quiet(std::int16_t& x, std::int16_t& y, int w, int rows, long tick, std::uint8_t a,
                 std::uint8_t b);

}  // namespace pc
