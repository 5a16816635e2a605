// The game record: everything of a game that outlives a level.
#pragma once

#include <cstdint>

namespace bk {

struct items {
    std::uint16_t gunsize;  // a missile's explosion size, 40..80 in steps of 10
    std::uint16_t ammo;     // missiles left
    std::uint16_t sammo;    // super bombs left
    std::uint16_t hydros;   // hydroponics level, 1..5
    std::uint16_t seeds;
    std::uint16_t clones;
    std::uint32_t money;
    std::uint32_t ozs;      // ounces held
    std::uint8_t level;     // 0 until the first level starts
    std::uint8_t shield;    // 0..2
    std::uint8_t crops[5];  // 1 where a plant stands
    std::int32_t market;    // may go below zero
    std::uint32_t s;        // score
};

// A new game: one plant in the middle plot, gun power 1, 25 missiles.
items newgame();

}  // namespace bk
