// What the game's heavy loops cost in virtual time with the default Costs,
// and what they cost the host in real time. The figures in the comment of
// struct Costs (machine.h) come from here.
#include <chrono>
#include <cstdio>

#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "shell/platform/machine.h"
#include "shell/platform/runtime.h"

namespace {

constexpr double tick_ns = 65536.0 * 1e9 / pc::pit_hz;
constexpr int field = 479;

struct Stopwatch {
    std::uint64_t virt0 = pc::m().now_ns();
    std::chrono::steady_clock::time_point real0 = std::chrono::steady_clock::now();
    double virt_s() const { return static_cast<double>(pc::m().now_ns() - virt0) / 1e9; }
    double real_ms() const {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - real0).count();
    }
};

void fresh_screen() {
    int driver = pc::DETECT, mode = 0;
    pc::initgraph(&driver, &mode, "");
}

// The frame loop waiting for the next BIOS tick: one visit per pixel of the
// field, each reading two pixels and the tick count.
void idle_sweep() {
    fresh_screen();
    Stopwatch sw;
    long sink = 0;
    for (int y = 0; y <= field; ++y)
        for (int x = 0; x < field; ++x) {
            sink += pc::getpixel(x, y);
            sink += pc::getpixel(x + 1, y);
            sink += pc::biostime(0, 0);
        }
    const double visits = static_cast<double>(field) * (field + 1);
    const double per_visit_us = sw.virt_s() * 1e6 / visits;
    std::printf("a) idle sweep: %.2f us a visit, %.0f visits a tick, full sweep %.2f s (real %.1f ms)%s\n",
                per_visit_us, tick_ns / (per_visit_us * 1e3), sw.virt_s(), sw.real_ms(), sink == -1 ? "!" : "");
}

void sky(bool starry) {
    fresh_screen();
    pc::srand(1);
    Stopwatch sw;
    for (int y = 0; y < field; ++y)
        for (int x = 0; x < field; ++x) {
            const int r = pc::random(100);
            if (starry) {
                if (r < 5) pc::putpixel(x, y, pc::random(100) < 50 ? 56 : 7);
            } else if (r < 80 - y / 3) {
                pc::putpixel(x, y, pc::random(100) < 33 ? 57 : 1);
            }
        }
    std::printf("b) %s sky: %.2f s (real %.1f ms)\n", starry ? "starry" : "blue", sw.virt_s(), sw.real_ms());
}

// Growing full-screen discs in random colours.
void burst(const char* what, int last_r, int outline) {
    static const int colors[14] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    fresh_screen();
    pc::srand(1);
    pc::setcolor(outline);
    Stopwatch sw;
    for (int r = 0; r <= last_r; ++r) {
        pc::setfillstyle(pc::SOLID_FILL, colors[pc::random(14)]);
        pc::fillellipse(320, 240, r, r);
    }
    std::printf("%s: %d fillellipse calls, %.2f s (real %.1f ms)\n", what, last_r + 1, sw.virt_s(), sw.real_ms());
}

}  // namespace

int main() {
    pc::Config cfg;
    pc::Machine machine(cfg);
    pc::set_machine(&machine);
    idle_sweep();
    sky(false);
    sky(true);
    burst("c) game-over screen", 318, 0);
    burst("d) intro burst", 238, 60);
    return 0;
}
