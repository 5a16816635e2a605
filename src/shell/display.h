// Graphics start-up, the text rows every screen draws on, the keyboard
// drain, the jingle, the screen-size globals and the colour table.
#pragma once

#include <cstdint>

namespace bk {

extern std::int16_t maxx;  // largest x of the screen
extern std::int16_t maxy;  // largest y
extern std::int16_t lx;    // right edge of the play field, 3 * maxx / 4
extern const std::int8_t colors[14];

// The author notice of the menu and the intro.
extern const char* const author_notice;

void instvga();
void ctext(std::int16_t x, std::int16_t y, const char* text);
void centertext(std::int16_t y, const char* text);
void ictext(std::int16_t x, std::int16_t y, std::uint32_t mrint);
void clrbuf();
void dedede();

}  // namespace bk
