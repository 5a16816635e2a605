// Host time of the window surface's painting: a full repaint (a resize)
// and a battle's small changes, whole pixels against the sharp filter.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "host/window/scaler.h"

int main() {
    using clock = std::chrono::steady_clock;
    struct Size {
        int w, h, src_h;
    };
    const Size sizes[] = {{1920, 1055, 480}, {1280, 960, 480}, {2560, 1440, 480}, {1920, 1055, 350}};
    std::mt19937 rng(1);
    for (const Size& s : sizes) {
        // Blocks of a few pixels, as the game's screens are.
        std::vector<std::uint8_t> frame(static_cast<std::size_t>(640) * s.src_h);
        for (int y = 0; y < s.src_h; ++y)
            for (int x = 0; x < 640; ++x)
                frame[static_cast<std::size_t>(y) * 640 + x] = static_cast<std::uint8_t>((x / 5 * 7 + y / 3 * 3) % 16);
        host::present::Sharp sharp{{0xFF0000, 0xFF00, 0xFF, 0xFF000000, 16, 8, 0, 0, 0, 0}, {}};
        std::uint32_t pal[16];
        for (int i = 0; i < 16; ++i) {
            sharp.rgb[i][0] = static_cast<std::uint8_t>(i * 16);
            sharp.rgb[i][1] = static_cast<std::uint8_t>(255 - i * 16);
            sharp.rgb[i][2] = static_cast<std::uint8_t>(i * 5);
            pal[i] = 0xFF000000u | static_cast<std::uint32_t>(i) * 0x100F05u;
        }
        std::vector<std::uint32_t> buf(static_cast<std::size_t>(s.w) * s.h);
        for (const bool sharp_on : {false, true}) {
            host::present::Scaler sc;
            sc.setup(s.w, s.h, 640, s.src_h, sharp_on ? &sharp : nullptr);
            constexpr int full_runs = 50, small_runs = 20000;
            auto t0 = clock::now();
            for (int i = 0; i < full_runs; ++i) sc.paint(frame.data(), {0, 0, 640, s.src_h}, buf.data(), s.w * 4, 4, pal);
            const double full_ms = std::chrono::duration<double, std::milli>(clock::now() - t0).count() / full_runs;
            // A battle frame: a shell's trail and a burst, a few dozen pixels each.
            t0 = clock::now();
            for (int i = 0; i < small_runs; ++i) {
                const int x = static_cast<int>(rng() % 600), y = static_cast<int>(rng() % (s.src_h - 30));
                sc.paint(frame.data(), {x, y, 24, 16}, buf.data(), s.w * 4, 4, pal);
            }
            const double small_us = std::chrono::duration<double, std::micro>(clock::now() - t0).count() / small_runs;
            std::printf("%dx%d from 640x%d, %-6s full repaint %6.2f ms, a 24x16 change %6.2f us\n", s.w, s.h, s.src_h,
                        sharp_on ? "sharp:" : "whole:", full_ms, small_us);
        }
    }
}
