// Font data embedded at build time (tools/mkfonts): no font file is read at
// run time.
#pragma once

#include <cstdint>

namespace pc::fonts {

// The stroked triplex font in font units: x to the right of the pen
// position, y up from the baseline, within triplex_below below and
// triplex_above above it (a 31-unit body).
inline constexpr int triplex_above = 24;
inline constexpr int triplex_below = 7;

struct StrokePoint {
    std::int8_t x;
    std::int8_t y;
    std::uint8_t draw;  // 0: move the pen here; 1: draw a line from the previous point
};
struct StrokeGlyph {
    std::uint8_t advance;  // pen advance in font units
    std::uint16_t first;   // index into triplex_points
    std::uint16_t count;
};
// Indexed by character code; codes without a glyph have advance 0, count 0.
extern const StrokeGlyph triplex_glyphs[256];
extern const StrokePoint triplex_points[];

// 8x8 bitmap font and 8x16 text-mode font, one byte a row, bit 7 leftmost.
// Indexed by code-page-437 character code.
extern const std::uint8_t bitmap8x8[256][8];
extern const std::uint8_t text8x16[256][16];

}  // namespace pc::fonts
