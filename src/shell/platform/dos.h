// What the game sees of the PC: the graphics, console, run-time and mouse
// services under the names the DOS program used. The game's code lives in
// namespace bk; these using-declarations make the emulated services win over
// the host C library's functions of the same names (rand, random, time...).
#pragma once

#include "shell/platform/console.h"
#include "shell/platform/files.h"
#include "shell/platform/graphics.h"
#include "shell/platform/heap.h"
#include "shell/platform/mouse.h"
#include "shell/platform/runtime.h"

namespace bk {
using pc::arc; using pc::bar; using pc::circle; using pc::clearviewport; using pc::closegraph;
using pc::fillellipse; using pc::getcolor; using pc::getgraphmode; using pc::getmaxx;
using pc::getmaxy; using pc::getpixel; using pc::grapherrormsg; using pc::graphresult;
using pc::initgraph; using pc::line; using pc::outtextxy; using pc::putpixel;
using pc::registerbgidriver; using pc::registerbgifont; using pc::setcolor;
using pc::setfillstyle; using pc::settextstyle; using pc::textheight; using pc::textwidth;
using pc::getaspectratio;
using pc::DETECT; using pc::EGA; using pc::EGA64; using pc::VGA; using pc::grOk;
using pc::DEFAULT_FONT; using pc::TRIPLEX_FONT; using pc::HORIZ_DIR; using pc::EMPTY_FILL;
using pc::SOLID_FILL; using pc::triplex_font_image; using pc::egavga_driver_image;

using pc::biostime; using pc::delay; using pc::exit; using pc::getch; using pc::kbhit;
using pc::nosound; using pc::printf; using pc::putch; using pc::sound; using pc::time;
using pc::tolower;

using pc::rand; using pc::random; using pc::randomize; using pc::srand;
using pc::free; using pc::malloc;

using pc::int33; using pc::MouseRegs;

using pc::FILE; using pc::fclose; using pc::feof; using pc::fopen; using pc::fread; using pc::fwrite;
using pc::keep_aside;
using pc::errno_value;  // the C library's errno, which <cerrno> keeps for the host
}  // namespace bk
