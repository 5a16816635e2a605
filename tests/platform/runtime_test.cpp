#include <gtest/gtest.h>

#include "shell/platform/runtime.h"
#include "support/rig.h"

using testing_support::Rig;

TEST(Runtime, DefaultSeedGivesTheClassicSequence) {
    Rig rig;
    const int expected[] = {346, 130, 10982, 1090, 11656, 7117, 17595, 6415, 22948, 31126};
    for (int e : expected) EXPECT_EQ(pc::rand(), e);
    // srand(1) restarts it; the seed is 16 bits wide.
    pc::srand(1);
    EXPECT_EQ(pc::rand(), 346);
    pc::srand(0x10001);
    EXPECT_EQ(pc::rand(), 346);
}

TEST(Runtime, RandomScalesTheRawValue) {
    Rig rig;
    struct { unsigned seed; int n; } cases[] = {{1, 14}, {1, 100}, {7, 2}, {12345, 255}, {1, 32767}};
    for (auto c : cases) {
        pc::srand(c.seed);
        int raw = pc::rand();
        pc::srand(c.seed);
        EXPECT_EQ(pc::random(c.n), raw * c.n / 32768) << c.seed << " " << c.n;
    }
    EXPECT_EQ(pc::random(0), 0);
}

TEST(Runtime, RandomizeUsesTheEmulatedClockOrTheFixedSeed) {
    pc::Config cfg;
    cfg.start_epoch = 0x12340005;
    {
        Rig rig(cfg);
        pc::randomize();
        int a = pc::rand();
        pc::srand(0x0005);
        EXPECT_EQ(a, pc::rand());
    }
    cfg.seed = 42;
    Rig rig(cfg);
    pc::randomize();
    int a = pc::rand();
    pc::srand(42);
    EXPECT_EQ(a, pc::rand());
}
