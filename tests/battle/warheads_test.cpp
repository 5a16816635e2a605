#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "battle/crops.h"
#include "battle/explosions.h"
#include "battle/record.h"
#include "battle/warheads.h"
#include "shell/display.h"
#include "shell/platform/graphics.h"
#include "shell/platform/heap.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

// A battle's tables and record on a fresh 640x480 screen.
struct World : ::testing::Test {
    Rig rig;
    bk::items your = bk::newgame();
    bk::table mis{}, expld{};
    std::int16_t boom = 0, baboom = 0;
    std::uint8_t gonewlevel = 1;

    void SetUp() override {
        bk::instvga();
        your.level = 1;
        bk::misd = 0;
        bk::lev_9 = 0;
    }
    void TearDown() override {
        for (int i = 0; i < bk::table_slots; ++i) {
            pc::free(mis[i]);
            pc::free(expld[i]);
        }
    }
    std::int16_t* warhead(int slot, std::int16_t plot, std::int16_t x, std::int16_t y) {
        auto* w = bk::newMB(3);
        w[0] = plot;
        w[1] = x;
        w[2] = y;
        mis[slot] = w;
        return w;
    }
    std::int16_t* explosion(int slot, std::int16_t age, std::int16_t x, std::int16_t y, std::int16_t size) {
        auto* e = bk::newMB(4);
        e[0] = age;
        e[1] = x;
        e[2] = y;
        e[3] = size;
        expld[slot] = e;
        return e;
    }
    // A frame in which the warheads stay put.
    void still_frame() {
        bk::misd = 5;
        bk::maint(&your, expld, mis, &boom, &baboom, &gonewlevel);
    }
    void frame() { bk::maint(&your, expld, mis, &boom, &baboom, &gonewlevel); }
    int explosions() const {
        int n = 0;
        for (auto* e : expld) n += e != nullptr;
        return n;
    }
};

}  // namespace

TEST_F(World, AnExplosionCatchesWarheadsOnItsRimAndScores) {
    struct Case { std::int16_t dx, dy; bool caught; };
    const Case cases[] = {{12, 16, true}, {12, 17, false}, {0, 20, true}, {0, 21, false}, {-20, 0, true}};
    for (auto c : cases) {
        TearDown();
        for (auto& s : mis) s = nullptr;
        for (auto& s : expld) s = nullptr;
        your.s = 0;
        explosion(0, 20, 200, 200, 40);  // radius 20 in this pass
        warhead(0, 2, static_cast<std::int16_t>(200 + c.dx), static_cast<std::int16_t>(200 + c.dy));
        still_frame();
        EXPECT_EQ(mis[0] == nullptr, c.caught) << c.dx << "," << c.dy;
        EXPECT_EQ(your.s, c.caught ? 50u : 0u);
        EXPECT_EQ(explosions(), c.caught ? 2 : 1);
        if (c.caught) {
            EXPECT_EQ(boom, 40);
            EXPECT_EQ(baboom, 5);
            // The chain explosion took slot 1, after ours: drawn this frame already.
            ASSERT_NE(expld[1], nullptr);
            EXPECT_EQ(expld[1][0], 2);
            EXPECT_GE(expld[1][3], 30);
            EXPECT_LE(expld[1][3], 50);
        }
        EXPECT_EQ(gonewlevel, 0);
    }
}

TEST_F(World, TheLowerSlotCatchesFirstAndChainsGoToTheLowestFreeSlot) {
    explosion(3, 10, 100, 100, 40);
    explosion(5, 10, 105, 100, 40);
    warhead(7, 0, 102, 100);
    your.level = 3;
    still_frame();
    EXPECT_EQ(mis[7], nullptr);
    EXPECT_EQ(your.s, 150u);  // one award
    EXPECT_EQ(explosions(), 3);
    // The chain went into slot 0, before the catching explosion: not drawn yet.
    ASSERT_NE(expld[0], nullptr);
    EXPECT_EQ(expld[0][0], 1);
}

TEST_F(World, AFullTableRefusesNewExplosionsButTheCatchStillCounts) {
    for (int i = 0; i < bk::table_slots; ++i) explosion(i, 1, 400, 400, 100);
    warhead(0, 0, 400, 400);
    still_frame();
    EXPECT_EQ(mis[0], nullptr);
    EXPECT_EQ(your.s, 50u);
    EXPECT_EQ(explosions(), bk::table_slots);
    bk::newboom(expld, 1, 1, 40);
    EXPECT_EQ(explosions(), bk::table_slots);
}

TEST_F(World, ExplosionLivesSizePassesThenBlacksOutItsCentre) {
    explosion(0, 1, 100, 100, 40);
    int radius_seen = 0;
    for (int pass = 1; pass <= 40; ++pass) {
        ASSERT_NE(expld[0], nullptr) << pass;
        still_frame();
        // At its largest the disc is filled to radius 19 and outlined in black at 20.
        if (pass == 20) radius_seen = pixel(rig.m, 100, 119) != 0 && pixel(rig.m, 100, 121) == 0 ? 20 : 0;
    }
    EXPECT_EQ(radius_seen, 20);
    EXPECT_EQ(expld[0], nullptr);
    EXPECT_EQ(pixel(rig.m, 100, 100), 0);
    for (int y = 75; y <= 125; ++y)
        for (int x = 75; x <= 125; ++x) ASSERT_EQ(pixel(rig.m, x, y), 0) << x << "," << y;
}

TEST_F(World, WarheadsMoveOnTheLevelsPeriod) {
    struct Case { std::uint8_t level; const char* pattern; };
    // One character a frame: 'm' the warheads move, '.' they stay.
    const Case cases[] = {
        {1, "m........m........m"},
        {8, "m.m.m.m"},
        {9, "mm.mm.mm.mm"},
        {10, "mmmmmm"},
        {200, "mmmmmm"},
    };
    for (auto c : cases) {
        your.level = c.level;
        bk::misd = 0;
        bk::lev_9 = 0;
        pc::free(mis[0]);
        auto* w = warhead(0, 2, 238, 0);
        std::string seen;
        for (std::size_t f = 0; f < std::strlen(c.pattern); ++f) {
            std::int16_t y = w[2];
            frame();
            seen += w[2] != y ? 'm' : '.';
        }
        EXPECT_EQ(seen, c.pattern) << "level " << int(c.level);
    }
}

TEST_F(World, GroundAndShieldHits) {
    // A step ending at y 474 is on the ground; one ending at 473 flies on.
    auto* high = warhead(0, 0, 25, 467);
    warhead(1, 2, 238, 468);
    frame();
    EXPECT_EQ(mis[0], high);
    EXPECT_EQ(high[2], 473);
    EXPECT_EQ(mis[1], nullptr);
    EXPECT_EQ(your.crops[2], 0);
    EXPECT_EQ(baboom, 20);  // the plant was alive
    EXPECT_EQ(your.s, 0u);  // the ground scores nothing
    ASSERT_NE(expld[0], nullptr);
    EXPECT_EQ(expld[0][3], 50);

    // Its plant is gone now: another one leaves the rumble alone.
    baboom = 0;
    bk::misd = 0;
    frame();
    EXPECT_EQ(mis[0], nullptr);
    EXPECT_EQ(baboom, 0);

    // A step onto a shield pixel explodes there and scores.
    your.level = 9;
    pc::putpixel(25, 106, 3);
    warhead(2, 0, 25, 100);
    bk::misd = 0;
    frame();
    EXPECT_EQ(mis[2], nullptr);
    EXPECT_EQ(your.s, 450u);
    EXPECT_EQ(boom, 40);
    EXPECT_EQ(baboom, 5);
}

TEST(Heap, ExhaustionEndsTheProgramInTextMode) {
    pc::Config cfg;
    cfg.heap_bytes = 16;
    Rig rig(cfg);
    bk::instvga();
    auto* a = bk::newMB(4);  // 8 bytes and the header: the whole heap
    ASSERT_NE(a, nullptr);
    rig.host.keys = {'x'};
    try {
        bk::newMB(3);
        FAIL() << "newMB returned";
    } catch (const pc::Halt& h) {
        EXPECT_EQ(h.status, 1);
    }
    EXPECT_EQ(rig.host.text, "Out of heap (memory).  Press any key to exit.");
    EXPECT_FALSE(rig.m.gfx.active);
    EXPECT_TRUE(rig.host.keys.empty());  // the key was read
    pc::free(a);
    EXPECT_EQ(pc::heap_used(), 0u);
}

TEST_F(World, TheShieldStopsWarheadsUntilAnExplosionBlastsAGap) {
    bk::drawshield(1);  // arcs over the field, tops at rows 221..240 in the middle
    your.level = 10;    // warheads move every frame
    auto fall = [&](int slot) {
        warhead(slot, 2, 238, 0);  // straight down the middle plot's column
        for (int f = 0; f < 200 && mis[slot]; ++f) frame();
        while (explosions()) frame();  // let the blasts burn out
        return mis[slot] == nullptr;
    };
    ASSERT_TRUE(fall(0));
    EXPECT_EQ(your.crops[2], 1);  // stopped above the field
    EXPECT_EQ(your.s, 500u);
    // Each blast leaves a hole in the dome where it hit; warheads on the same
    // line get deeper until one goes through to the ground.
    int n = 1;
    while (your.crops[2] && n < 6) ASSERT_TRUE(fall(n++));
    EXPECT_EQ(your.crops[2], 0);
    EXPECT_EQ(your.s, 500u * static_cast<unsigned>(n - 1));  // the last one scored nothing
    for (int y = 221; y <= 240; ++y) EXPECT_NE(pixel(rig.m, 238, y), 3) << y;
}
