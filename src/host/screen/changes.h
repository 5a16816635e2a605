#pragma once

#include <cstdint>
#include <vector>

#include "shell/platform/machine.h"

// What changed in the emulated picture since it was last shown; shared by
// the window and the web page, with no SDL or browser in it.
namespace host::present {

struct Rect {
    int x, y, w, h;
};

// The parts of a w x h frame that differ between old and now, as a few
// bands (rows with their column extent); none when they are equal. With
// `look` (a flag per row), only the flagged rows are compared: the others
// are known to be as they were.
void changes(const std::uint8_t* old, const std::uint8_t* now, int w, int h, std::vector<Rect>& out,
             const std::uint8_t* look = nullptr);

// The rows of m's picture (h of them) drawn on since its screen generation
// was `since`, as `changes` takes them.
void touched_rows(const pc::Machine& m, std::uint64_t since, int h, std::vector<std::uint8_t>& look);

}  // namespace host::present
