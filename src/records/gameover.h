// The game-over screen.
#pragma once

#include <cstdint>

namespace bk {

// Growing circles, "GAME OVER", one key; always 0.
std::uint8_t gameover();

}  // namespace bk
