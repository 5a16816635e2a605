#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <set>
#include <vector>

#include "battle/warheads.h"
#include "screens/story.h"
#include "shell/display.h"
#include "shell/platform/dos.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

constexpr std::uint64_t ms = 1'000'000;

double secs(std::uint64_t ns) { return static_cast<double>(ns) / 1e9; }

// Colours in a band of pixel rows.
std::set<int> colours_in(const std::vector<std::uint8_t>& fb, int y0, int y1) {
    std::set<int> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 640; ++x) s.insert(fb[y * 640 + x]);
    return s;
}

bool any_white(pc::Machine& m, int y0, int y1) {
    for (int y = y0; y <= y1; ++y)
        for (int x = 0; x < 640; ++x)
            if (pixel(m, x, y) == 15) return true;
    return false;
}

// Notes when each story line first shows, looking every 10 ms.
struct LineWatch : testing_support::RecordingHost {
    std::vector<std::uint64_t> shown;
    void due(pc::Machine& m) override {
        int line = static_cast<int>(shown.size());
        if (line < 12 && any_white(m, line * 40, line * 40 + 25)) shown.push_back(m.now_ns());
        m.set_deadline(m.now_ns() + 10 * ms);
    }
};

// Plays in_fo: a key typed at fixed times or at a time after the jingle's
// first note, and the key waits' moments and screens.
struct Player : testing_support::RecordingHost {
    std::vector<std::uint64_t> key_at;   // absolute times
    std::int64_t after_jingle = -1;      // ns after the first note, or none
    std::uint64_t jingle_at = 0;
    std::uint32_t rand_at_jingle = 0;
    std::vector<std::uint64_t> waits;
    std::vector<std::uint8_t> screen_at_wait;

    void arm(pc::Machine& m) {
        std::uint64_t next = pc::never;
        for (auto t : key_at)
            if (t > m.now_ns() && t < next) next = t;
        if (next != pc::never) m.set_deadline(next);
    }
    void due(pc::Machine& m) override {
        for (auto t : key_at)
            if (t == m.now_ns()) m.type_key('x');
        arm(m);
    }
    void speaker(std::uint64_t t, std::uint16_t d) override {
        RecordingHost::speaker(t, d);
        if (tones.size() == 1) {
            jingle_at = t;
            rand_at_jingle = pc::m().rand_state;
            if (after_jingle >= 0) {
                key_at.push_back(t + static_cast<std::uint64_t>(after_jingle));
                arm(pc::m());
            }
        }
    }
    void key_wait(pc::Machine& m) override {
        waits.push_back(m.now_ns());
        auto s = m.screen();
        screen_at_wait.assign(s.pixels, s.pixels + s.width * s.height);
        RecordingHost::key_wait(m);
    }
};

struct Story : ::testing::Test {
    Rig rig;
    void SetUp() override {
        bk::instvga();
        pc::srand(11);
    }
    // The story page, drawn as in_fo draws it.
    void story() {
        pc::clearviewport();
        pc::setcolor(63);
        bk::storytext();
    }
};

}  // namespace

TEST_F(Story, EachLineHoldsTwoSecondsAndTheLastTen) {
    LineWatch watch;
    rig.m.attach(&watch);
    rig.m.set_deadline(0);
    std::uint64_t t0 = rig.m.now_ns();
    story();
    std::uint64_t end = rig.m.now_ns();
    ASSERT_EQ(watch.shown.size(), 12u);
    EXPECT_LT(watch.shown[0] - t0, 10 * ms);
    for (int i = 1; i < 12; ++i) {
        std::uint64_t gap = watch.shown[i] - watch.shown[i - 1];
        EXPECT_GE(gap, 1990 * ms) << "before line " << i;
        EXPECT_LE(gap, 2030 * ms) << "before line " << i;
    }
    EXPECT_GE(end - watch.shown[11], 9990 * ms);
    EXPECT_LE(end - watch.shown[11], 10030 * ms);
    std::printf("story: %.3f s, line 12 at %.3f s\n", secs(end - t0), secs(watch.shown[11] - t0));
}

TEST_F(Story, SeedingStartsEveryExplosionOnWhiteTextAndDrawsNothing) {
    for (unsigned seed : {1u, 7u, 12345u}) {
        pc::srand(seed);
        story();
        auto s = rig.m.screen();
        const std::vector<std::uint8_t> before(s.pixels, s.pixels + 640 * 480);
        std::size_t heap = pc::heap_used();
        bk::boomtable expld = {};
        bk::seedbooms(expld);
        EXPECT_EQ(std::vector<std::uint8_t>(s.pixels, s.pixels + 640 * 480), before) << seed;
        EXPECT_GT(pc::heap_used(), heap);
        std::set<int> sizes;
        for (auto* e : expld) {
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e[0], 0);
            EXPECT_EQ(before[e[2] * 640 + e[1]], 15) << seed << ": " << e[1] << "," << e[2];
            EXPECT_GE(e[3], 30);
            EXPECT_LE(e[3], 79);
            sizes.insert(e[3]);
            pc::free(e);
        }
        EXPECT_GT(sizes.size(), 20u) << seed;
        EXPECT_EQ(pc::heap_used(), heap);
    }
}

TEST_F(Story, AnExplosionIsFreedInThePassAfterItsAgeReachesItsSize) {
    struct Case { int slot; std::int16_t x, y, size; };
    const Case cases[] = {{0, 100, 100, 79}, {3, 500, 100, 30}, {50, 100, 350, 31}, {99, 500, 350, 64}};
    pc::clearviewport();
    pc::setcolor(0);
    std::size_t heap = pc::heap_used();
    bk::boomtable expld = {};
    for (auto c : cases) {
        std::int16_t* e = bk::newMB(4);
        e[0] = 0, e[1] = c.x, e[2] = c.y, e[3] = c.size;
        expld[c.slot] = e;
    }
    std::array<int, 4> freed_in{};
    for (int pass = 1; pass <= 80; ++pass) {
        bk::blowup(expld);
        for (std::size_t i = 0; i < 4; ++i)
            if (!freed_in[i] && !expld[cases[i].slot]) freed_in[i] = pass;
        if (pass == 20) {
            // Radius 19 after the 20th pass: twice as wide as high, black rim.
            EXPECT_NE(pixel(rig.m, 100 + 37, 100), 0);
            EXPECT_EQ(pixel(rig.m, 100 + 40, 100), 0);
            EXPECT_NE(pixel(rig.m, 100, 100 + 18), 0);
            EXPECT_EQ(pixel(rig.m, 100, 100 + 21), 0);
        }
    }
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(freed_in[i], cases[i].size + 1) << "size " << cases[i].size;
    EXPECT_EQ(pc::heap_used(), heap);
    // Each wiped to black when it ends.
    for (auto c : cases) EXPECT_EQ(pixel(rig.m, c.x, c.y), 0) << c.size;
}

TEST(StoryRun, KeysEndTheFlashAndThenTheControlsPage) {
    // (name, keys at fixed times, key after the jingle's first note, flash redraws)
    struct Case {
        const char* name;
        std::vector<std::uint64_t> key_at;
        std::int64_t after_jingle;
        bool redraws;
    };
    const Case cases[] = {
        {"a key during the jingle ends the flash before any redraw", {}, 500 * ms, false},
        {"a key while flashing", {}, 2000 * ms, true},
        {"a key typed before the banner is dropped", {33'000 * ms}, 4000 * ms, true},
        {"no time limit", {}, 90'000 * ms, true},
    };
    for (const auto& c : cases) {
        Rig r;
        Player p;
        r.m.attach(&p);
        bk::instvga();
        pc::srand(3);
        p.key_at = c.key_at;
        p.after_jingle = c.after_jingle;
        p.arm(r.m);
        p.keys = {'y'};
        std::size_t heap = pc::heap_used();
        bk::in_fo();
        EXPECT_EQ(pc::heap_used(), heap) << c.name;

        // The jingle: 500 Hz, a gap, 500 Hz, 750 Hz, silence.
        ASSERT_EQ(p.tones.size(), 5u) << c.name;
        const std::uint16_t want_d[] = {2386, 0, 2386, 1590, 0};
        const std::uint64_t want_t[] = {0, 300, 350, 600, 1000};
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(p.tones[i].second, want_d[i]) << c.name << " note " << i;
            std::uint64_t dt = p.tones[i].first - p.jingle_at;
            EXPECT_GE(dt, want_t[i] * ms);
            EXPECT_LT(dt, want_t[i] * ms + ms) << c.name << " note " << i;
        }
        // After the story (32 s), the passes and the 3 s ellipse.
        EXPECT_GT(p.jingle_at, 35'000 * ms) << c.name;

        // The key that ended the flash is drained: the page waits once, for 'y'.
        ASSERT_EQ(p.waits.size(), 1u) << c.name;
        EXPECT_TRUE(p.keys.empty());
        EXPECT_FALSE(r.m.key_waiting());
        std::uint64_t ended = std::max(p.jingle_at + 1000 * ms, p.jingle_at + static_cast<std::uint64_t>(c.after_jingle));
        EXPECT_GE(p.waits[0], ended) << c.name;
        EXPECT_LT(p.waits[0], ended + 100 * ms) << c.name;
        EXPECT_EQ(r.m.rand_state != p.rand_at_jingle, c.redraws) << c.name;
        if (c.after_jingle == 2000 * ms)
            std::printf("jingle at %.3f s, controls at %.3f s\n", secs(p.jingle_at), secs(p.waits[0]));

        // The controls page, row by row: light magenta title, white lines,
        // two at the bottom, the yellow prompt.
        const auto& fb = p.screen_at_wait;
        for (int row = 0; row < 22; ++row) {
            std::set<int> want = {0};
            if (row == 1) want.insert(13);
            if (row == 3 || row == 5 || row == 7 || row == 9 || row == 15 || row == 17) want.insert(15);
            if (row == 20) want.insert(14);
            EXPECT_EQ(colours_in(fb, row * 20 + 5, row * 20 + 19), want) << c.name << " row " << row;
        }
        EXPECT_EQ(colours_in(fb, 440, 455), (std::set<int>{0, 15})) << "row 102";
        EXPECT_EQ(colours_in(fb, 459, 476), (std::set<int>{0, 15})) << "row 101";
    }
}
