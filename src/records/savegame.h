// The saved game "BUDKEEPS.SAV", its prompt, and the disk-error screen that
// every file access of the game shows when it fails.
#pragma once

#include <cstdint>

#include "battle/record.h"

namespace bk {

// "Save Game (Y/N)?"; on Y writes the record. Leaves the screen cleared.
void savegame(items your);
// 0 when a whole record was read into *your, 1 when there is none (no file,
// or fewer than 35 bytes; *your is then untouched).
std::uint8_t loadgame(items* your);
// The disk-error screen: waits for a fresh key, then clears the screen and
// restores the drawing colour.
void dskerr();

}  // namespace bk
