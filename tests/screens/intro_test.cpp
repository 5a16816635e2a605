#include <gtest/gtest.h>

#include "screens/intro.h"
#include "shell/display.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

TEST(Intro, TrailsThenABurstWithTheRumbleThenTheTitle) {
    Rig rig;
    bk::instvga();
    rig.m.type_key('x');  // a key during the animation does not shorten it
    bk::opening();
    EXPECT_TRUE(rig.m.key_waiting());

    // The trails start at the top corners in light red.
    EXPECT_EQ(pixel(rig.m, 0, 0), 12);
    EXPECT_EQ(pixel(rig.m, 639, 0), 12);
    // The last circle has radius 238, outlined in light red.
    EXPECT_EQ(pixel(rig.m, 319 + 238, 239), 12);
    EXPECT_EQ(pixel(rig.m, 319, 239 - 238), 12);
    EXPECT_NE(pixel(rig.m, 319 + 239, 239), 12);

    // Every circle has its rumble: the burst's tone changes end on a
    // 20..29 Hz tone, then silence.
    const auto& tones = rig.host.tones;
    ASSERT_GE(tones.size(), 239u);
    EXPECT_EQ(tones.back().second, 0);
    int rumbles = 0;
    for (auto [t, d] : tones)
        if (d >= 1193180 / 29 && d <= 1193180 / 20) ++rumbles;
    EXPECT_GE(rumbles, 200);
    double burst_s = static_cast<double>(tones.back().first - tones.front().first) / 1e9;
    EXPECT_GT(burst_s, 0.5);
    EXPECT_LT(burst_s, 2.0);
    // The trail phase before it: 62 steps with pauses from 1260 ms down to 10 ms.
    double trails_s = static_cast<double>(tones.front().first) / 1e9;
    EXPECT_GT(trails_s, 4.0);
    EXPECT_LT(trails_s, 7.0);
}
