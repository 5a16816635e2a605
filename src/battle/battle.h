// One whole game, from its first level to its end.
#pragma once

#include <cstdint>

namespace bk {

void maingame(char mouse_exist, std::uint8_t new_game);

}  // namespace bk
