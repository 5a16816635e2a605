// BGI-style graphics services of the emulated PC: a 16-colour, one-page
// framebuffer of palette indices with the classic primitives, clipped at the
// screen edges. Only the low four bits of a colour count (56..63 show as
// 8..15). Every call charges its cost to the virtual clock (machine.h).
#pragma once

#include <string>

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
void putpixel(int x, int y, int color);
int getpixel(int x, int y);  // 0 off the screen
void clearviewport();

}  // namespace pc
