#pragma once

#include <cstdint>
#include <vector>

// What changed in the emulated picture since it was last shown; shared by
// the window and the web page, with no SDL or browser in it.
namespace host::present {

struct Rect {
    int x, y, w, h;
};

// The parts of a w x h frame that differ between old and now, as a few
// bands (rows with their column extent); none when they are equal.
void changes(const std::uint8_t* old, const std::uint8_t* now, int w, int h, std::vector<Rect>& out);

}  // namespace host::present
