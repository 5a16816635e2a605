// A saved game written byte by byte as the game lays it out, for tests that
// continue a game from a chosen record.
#pragma once

#include <cstdint>
#include <fstream>
#include <string>

namespace testing_support {

struct SavedGame {
    std::uint16_t gunsize = 40, ammo = 25, sammo = 0, hydros = 1, seeds = 0, clones = 0;
    std::uint32_t money = 0, ozs = 0;
    std::uint8_t level = 1, shield = 0;
    std::uint8_t crops[5] = {0, 0, 1, 0, 0};
    std::int32_t market = 0;
    std::uint32_t s = 0;
};

// Packed and little-endian: 35 bytes.
inline std::string save_bytes(const SavedGame& g) {
    std::string b;
    auto put = [&b](std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b += static_cast<char>(v >> (8 * i));
    };
    for (std::uint16_t v : {g.gunsize, g.ammo, g.sammo, g.hydros, g.seeds, g.clones}) put(v, 2);
    put(g.money, 4);
    put(g.ozs, 4);
    put(g.level, 1);
    put(g.shield, 1);
    for (std::uint8_t c : g.crops) put(c, 1);
    put(static_cast<std::uint32_t>(g.market), 4);
    put(g.s, 4);
    return b;
}

inline void write_save(const std::string& file, const SavedGame& g) {
    std::ofstream(file, std::ios::binary) << save_bytes(g);
}

}  // namespace testing_support
