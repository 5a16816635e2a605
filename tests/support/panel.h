// Compares a status-panel text row of a screenshot with the same row drawn
// afresh on a new 640x480 screen.
#pragma once

#include <functional>

#include "shell/display.h"
#include "shell/platform/graphics.h"
#include "support/rig.h"
#include "support/run.h"

namespace testing_support {

// How many pixels of text row `row` of the panel (right of its divider)
// differ between img and what draw() puts on a fresh screen.
inline int panel_row_mismatches(const Image& img, int row, const std::function<void()>& draw) {
    Rig rig;
    bk::instvga();
    draw();
    int bad = 0;
    for (int y = row * 20 + 5; y < row * 20 + 20; ++y)
        for (int x = 485; x < 640; ++x) bad += img.index(x, y) != pixel(rig.m, x, y);
    return bad;
}

// The panel's level line as the level start draws it.
inline std::function<void()> level_line(const char* text) {
    return [text] {
        pc::setcolor(63);
        bk::ctext(static_cast<std::int16_t>(bk::lx + 10), 0, text);
    };
}

}  // namespace testing_support
