#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

#include "battle/pacing.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "shell/platform/runtime.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

struct Sweeping : ::testing::Test {
    Rig rig;
    void SetUp() override {
        bk::instvga();
        bk::sweep = bk::Sweep{};
    }
};

}  // namespace

TEST_F(Sweeping, ReturnsAtTheNextTickAndCarriesOn) {
    bk::zambonie();
    long tick = pc::biostime(0, 0);
    // A plain screen draws no random numbers: only the position moves.
    std::uint32_t state = rig.m.rand_state;
    int x = bk::sweep.x, y = bk::sweep.y;
    bk::zambonie();
    EXPECT_EQ(pc::biostime(0, 0), tick + 1);
    EXPECT_EQ(rig.m.rand_state, state);
    int visits = (bk::sweep.y - y) * bk::lx + (bk::sweep.x - x);
    // About 8,000 visits in a tick on the period machine.
    EXPECT_GT(visits, 7000);
    EXPECT_LT(visits, 9000);

    // A call made after the tick has moved on visits nothing.
    pc::delay(60);
    x = bk::sweep.x;
    y = bk::sweep.y;
    bk::zambonie();
    EXPECT_EQ(bk::sweep.x, x);
    EXPECT_EQ(bk::sweep.y, y);
}

TEST_F(Sweeping, TrailsFadeOneStageAVisitAndTheSweepWraps) {
    // Light red and red pixels on the first row; one visit each.
    for (int x = 0; x < 200; ++x) pc::putpixel(x, 0, x % 2 ? 60 : 20);
    pc::putpixel(300, 0, 14);
    bk::zambonie();  // first call: waits for the next tick edge
    int light = 0, red = 0, black = 0;
    for (int x = 0; x < 200; x += 2) {
        int p = pixel(rig.m, x, 0);
        black += p == 0;
        red += p == 4;
    }
    for (int x = 1; x < 200; x += 2) {
        int p = pixel(rig.m, x, 0);
        ASSERT_NE(p, 0) << "light red went straight to black at " << x;
        light += p == 12;
        red += p == 4;
    }
    EXPECT_GT(black, 25);
    EXPECT_GT(light, 25);
    EXPECT_GT(red, 50);
    EXPECT_EQ(pixel(rig.m, 300, 0), 14);  // other colours are left alone

    // After the last pixel of the field, the sweep starts again at (0, 0).
    bk::sweep.x = static_cast<std::int16_t>(bk::lx - 1);
    bk::sweep.y = bk::maxy;
    bk::zambonie();
    EXPECT_LT(bk::sweep.y, 30);
}

namespace {

// The loop as the DOS program ran it: every visit through the services.
void plain_zambonie() {
    if (!bk::sweep.started) {
        bk::sweep.started = true;
        bk::sweep.oldtime = static_cast<std::int32_t>(pc::biostime(0, 0));
    }
    while (pc::biostime(0, 0) == bk::sweep.oldtime) {
        if (pc::getpixel(bk::sweep.x, bk::sweep.y) == 4 && pc::random(2) == 0) pc::putpixel(bk::sweep.x, bk::sweep.y, 0);
        if (pc::getpixel(bk::sweep.x, bk::sweep.y) == 12 && pc::random(2) == 0) pc::putpixel(bk::sweep.x, bk::sweep.y, 4);
        if (++bk::sweep.x >= bk::lx) {
            bk::sweep.x = 0;
            if (++bk::sweep.y > bk::maxy) bk::sweep.y = 0;
        }
    }
    bk::sweep.oldtime = static_cast<std::int32_t>(pc::biostime(0, 0));
}

// What the program and the host could see, at a deadline or after a frame.
struct Moment {
    std::uint64_t t;
    int x, y;
    std::uint32_t rand_state;
    std::uint64_t changes;  // the screen's change count
    std::uint64_t screen;   // a hash of the picture, after a frame
    bool operator==(const Moment&) const = default;
    friend void PrintTo(const Moment& m, std::ostream* os) {
        *os << "t " << m.t << " ns, at (" << m.x << ", " << m.y << "), rand " << m.rand_state << ", "
            << m.changes << " changes, screen " << std::hex << m.screen << std::dec;
    }
};

std::uint64_t hash(const pc::Machine& m) {
    const std::vector<std::uint8_t>& fb = m.gfx.fb;
    std::uint64_t h = 1469598103934665603ULL;
    for (std::size_t i = 0; i + 8 <= fb.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, fb.data() + i, sizeof w);
        h = (h ^ w) * 1099511628211ULL;
    }
    return h;
}

Moment moment(const pc::Machine& m, bool picture) {
    return {m.now_ns(), bk::sweep.x, bk::sweep.y, m.rand_state, m.screen_generation(), picture ? hash(m) : 0};
}

// Wants to be called every `period` ns and notes the state each time.
struct Deadlines : testing_support::RecordingHost {
    std::uint64_t period;
    std::vector<Moment> seen;
    explicit Deadlines(std::uint64_t p) : period(p) {}
    void due(pc::Machine& m) override {
        seen.push_back(moment(m, false));
        m.set_deadline(m.now_ns() + period);
    }
};

struct SweepCase {
    pc::Video video;
    int speed;
    int x, y;  // the sweep's start; -1: the field's last column or row
    std::uint64_t deadline_every_ns;
    int frames;
};

struct Runs {
    std::vector<Moment> frames, deadlines;
};

Runs sweep_run(const SweepCase& c, void (*sweep)()) {
    pc::Config cfg;
    cfg.video = c.video;
    cfg.speed_percent = c.speed;
    cfg.start_ticks = 1000;
    testing_support::Rig rig(cfg);
    Deadlines host(c.deadline_every_ns);
    rig.m.attach(&host);
    bk::instvga();
    pc::srand(7);
    // Trails and other colours scattered over the field, a few beside it,
    // and runs of trail where rows end and wrap.
    std::uint32_t s = 12345;
    auto next = [&s](int n) {
        s = s * 1103515245u + 12345u;
        return static_cast<int>((s >> 8) % static_cast<unsigned>(n));
    };
    constexpr int colours[] = {4, 12, 4, 12, 14, 8, 1};
    for (int i = 0; i < 1500; ++i) pc::putpixel(next(bk::maxx + 1), next(bk::maxy + 1), colours[next(7)]);
    for (int y : {0, 1, bk::maxy - 1, static_cast<int>(bk::maxy)})
        for (int x : {0, 1, bk::lx - 2, bk::lx - 1}) pc::putpixel(x, y, 12);
    bk::sweep = bk::Sweep{};
    bk::sweep.x = static_cast<std::int16_t>(c.x < 0 ? bk::lx - 1 : c.x);
    bk::sweep.y = static_cast<std::int16_t>(c.y < 0 ? bk::maxy : c.y);
    rig.m.set_deadline(rig.m.now_ns() + c.deadline_every_ns / 2);
    Runs r;
    for (int f = 0; f < c.frames; ++f) {
        sweep();
        r.frames.push_back(moment(rig.m, true));
    }
    r.deadlines = host.seen;
    return r;
}

}  // namespace

// The sweep takes its quiet visits in one step of the emulated PC: nothing
// the program or the host can see may differ from the loop visiting each
// pixel through the services, at any speed, in every mode, from anywhere.
TEST(SweepFastPath, GivesWhatTheVisitByVisitLoopGives) {
    const SweepCase cases[] = {
        {pc::Video::vga, 37, 0, 0, 7'300'000, 120},
        {pc::Video::vga, 100, -1, -1, 4'900'000, 120},  // from the field's last pixel
        {pc::Video::vga350, 250, 200, 100, 11'000'000, 40},
        // From a row's last pixel; each call's cost rounds on its own at 33 %.
        {pc::Video::vga200, 33, -1, 17, 5'000'000, 120},
        {pc::Video::vga200, 5000, 3, -1, 2'000'000, 4},  // a tick sweeps the field four times
        {pc::Video::ega, 1, 0, 0, 3'100'000, 120},         // 80 visits a tick, a deadline every few
    };
    for (const SweepCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "video " << static_cast<int>(c.video) << ", speed " << c.speed);
        const Runs fast = sweep_run(c, bk::zambonie);
        const Runs plain = sweep_run(c, plain_zambonie);
        ASSERT_EQ(fast.frames.size(), plain.frames.size());
        for (std::size_t i = 0; i < fast.frames.size(); ++i)
            ASSERT_EQ(fast.frames[i], plain.frames[i]) << "after frame " << i;
        ASSERT_EQ(fast.deadlines.size(), plain.deadlines.size());
        ASSERT_GT(fast.deadlines.size(), 100u);
        for (std::size_t i = 0; i < fast.deadlines.size(); ++i)
            ASSERT_EQ(fast.deadlines[i], plain.deadlines[i]) << "at deadline " << i;
        // The fixture's trails fade as the sweep passes.
        EXPECT_NE(fast.frames.front().screen, fast.frames.back().screen);
    }
}
