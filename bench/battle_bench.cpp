// Host time of the battle's own work, and what the period machine's spare
// time does to the trails.
//   a) one world update (maint) with 255 warheads and 255 explosions alive;
//   b) a typical frame's update, a few warheads and explosions;
//   c) an idle frame's sweep: visits per tick, and how long a light-red
//      trail takes to fade to black.
// usage: battle_bench
#include <chrono>
#include <cstdio>

#include "battle/explosions.h"
#include "battle/pacing.h"
#include "battle/record.h"
#include "battle/warheads.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "shell/platform/heap.h"
#include "shell/platform/machine.h"

namespace {

struct Null : pc::Host {
    void due(pc::Machine&) override {}
    void key_wait(pc::Machine&) override { throw pc::Halt{0}; }
    void speaker(std::uint64_t, std::uint16_t) override {}
    void console(std::string_view) override {}
};

double now_us() {
    using namespace std::chrono;
    return duration<double, std::micro>(steady_clock::now().time_since_epoch()).count();
}

// Mean host time of one maint call over frames, refilling the tables so
// that every frame has the same load.
double frame_us(int warheads, int explosions, int frames) {
    bk::items your = bk::newgame();
    your.level = 1;
    bk::table mis{}, expld{};
    std::int16_t boom = 0, baboom = 0;
    std::uint8_t gonewlevel = 1;
    double total = 0;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < warheads; ++i)
            if (!mis[i]) {
                // Warheads in the top rows, explosions below them: none is caught.
                mis[i] = bk::newMB(3);
                mis[i][0] = static_cast<std::int16_t>(i % 5);
                mis[i][1] = static_cast<std::int16_t>(i * 479 / 255);
                mis[i][2] = static_cast<std::int16_t>(i % 40);
            }
        for (int i = 0; i < explosions; ++i)
            if (!expld[i]) {
                expld[i] = bk::newMB(4);
                expld[i][0] = 1;
                expld[i][1] = static_cast<std::int16_t>(20 + i * 440 / 255);
                expld[i][2] = 300;
                expld[i][3] = 40;
            }
        bk::misd = 0;  // the warheads move in every measured frame
        double t0 = now_us();
        bk::maint(&your, expld, mis, &boom, &baboom, &gonewlevel);
        total += now_us() - t0;
        for (auto& w : mis)
            if (w && w[2] > 100) w[2] = 0;
    }
    for (int i = 0; i < bk::table_slots; ++i) {
        pc::free(mis[i]);
        pc::free(expld[i]);
    }
    return total / frames;
}

}  // namespace

int main() {
    pc::Config cfg;
    pc::Machine m(cfg);
    Null host;
    m.attach(&host);
    bk::instvga();

    std::printf("a) full tables, 255 warheads + 255 explosions: %.0f us of host time a frame\n",
                frame_us(255, 255, 200));
    std::printf("b) typical, 5 warheads + 3 explosions: %.1f us of host time a frame\n", frame_us(5, 3, 2000));

    pc::clearviewport();
    pc::setcolor(60);
    pc::line(100, 50, 200, 400);  // a warhead's trail
    bk::zambonie();
    long t0 = pc::biostime(0, 0);
    int x0 = bk::sweep.x, y0 = bk::sweep.y;
    bk::zambonie();
    int visits = (bk::sweep.y - y0) * bk::lx + (bk::sweep.x - x0);
    double start = static_cast<double>(m.now_ns()) / 1e9;
    // Read the picture as the monitor does: no time passes on the machine.
    auto lit = [&m] {
        auto s = m.screen();
        int n = 0;
        for (int y = 50; y <= 400; ++y)
            for (int x = 100; x <= 200; ++x) n += s.pixels[y * s.width + x] != 0;
        return n;
    };
    double half = 0;
    int first = lit();
    while (lit()) {
        bk::zambonie();
        if (!half && lit() <= first / 2) half = static_cast<double>(m.now_ns()) / 1e9 - start;
    }
    double gone = static_cast<double>(m.now_ns()) / 1e9 - start;
    std::printf("c) idle frame: %d sweep visits in tick %ld; a light-red trail is half gone after %.1f s, "
                "all gone after %.1f s of emulated time\n",
                visits, t0 + 1, half, gone);
    return 0;
}
