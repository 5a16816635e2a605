// The ten-entry high-score list "BUDKEEPS.LST".
#pragma once

#include <cstdint>

namespace bk {

// Enters score (0: none, only show) with a typed name, shows the table,
// writes the list back and waits for a key. Leaves the table on the screen.
void scorelist(std::uint32_t score);

}  // namespace bk
