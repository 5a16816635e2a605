#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "battle/record.h"
#include "levels/levelstart.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "shell/platform/runtime.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

constexpr std::uint16_t divisor(unsigned hz) { return static_cast<std::uint16_t>(1193180 / hz); }

// Counts the white pixels of the play field when the first tone starts: the
// banner must be up by then.
struct BannerWatch : testing_support::RecordingHost {
    pc::Machine* m = nullptr;
    int white_at_first_tone = -1;
    void speaker(std::uint64_t t, std::uint16_t d) override {
        if (tones.empty()) {
            white_at_first_tone = 0;
            for (int y = 0; y < 480; ++y)
                for (int x = 0; x < 479; ++x) white_at_first_tone += testing_support::pixel(*m, x, y) == 15;
        }
        RecordingHost::speaker(t, d);
    }
};

struct Level : ::testing::Test {
    Rig rig;
    BannerWatch watch;
    void SetUp() override {
        bk::instvga();
        pc::clearviewport();
        watch.m = &rig.m;
        rig.m.attach(&watch);
    }
    int count(int c, int x0, int y0, int x1, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += pixel(rig.m, x, y) == c;
        return n;
    }
    std::vector<std::uint8_t> snapshot() {
        auto s = rig.m.screen();
        return {s.pixels, s.pixels + s.width * s.height};
    }
    // Pixels of colour c in a panel text row that differ between two pictures.
    static int row_diff(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int row, int c) {
        int n = 0;
        for (int y = row * 20; y < row * 20 + 24; ++y)
            for (int x = 480; x < 640; ++x) n += (a[y * 640 + x] == c) != (b[y * 640 + x] == c);
        return n;
    }
};

}  // namespace

TEST_F(Level, PanelBannerBurstAndPlants) {
    const struct { std::uint8_t level; int incoming; const char* text; } cases[] = {
        {1, 10, "Level 1"},
        {255, 2550, "Level 255"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.text);
        pc::clearviewport();
        watch.tones.clear();
        pc::srand(3);
        bk::items your = bk::newgame();
        your.level = c.level;
        your.s = 1234;
        your.money = 567;
        your.gunsize = 80;
        your.ammo = 25;
        your.sammo = 3;
        EXPECT_EQ(bk::startlevel(your), c.incoming);
        const auto shot = snapshot();

        // The panel: its edge line and the labels in their colours.
        EXPECT_EQ(count(7, 479, 0, 479, 479), 480);
        for (int row : {2, 4, 6, 8, 10}) EXPECT_GT(count(7, 480, row * 20, 639, row * 20 + 19), 0) << row;
        EXPECT_GT(count(1, 480, 14 * 20, 639, 14 * 20 + 19), 0);
        for (int row : {3, 5, 7, 9, 11, 15}) EXPECT_GT(count(5, 480, row * 20, 639, row * 20 + 19), 0) << row;

        // The banner text on row 0 and the figures, as drawn on their own.
        pc::clearviewport();
        pc::setcolor(63);
        bk::ctext(489, 0, c.text);
        const struct { int row; std::uint32_t value; } figures[] = {
            {3, 1234}, {5, 567}, {7, 5}, {9, 25}, {11, 3}, {15, static_cast<std::uint32_t>(c.incoming)},
        };
        for (auto f : figures) bk::ictext(489, f.row, f.value);
        const auto ref = snapshot();
        EXPECT_EQ(row_diff(shot, ref, 0, 15), 0);
        for (auto f : figures) EXPECT_EQ(row_diff(shot, ref, f.row, 5), 0) << f.row;

        // The banner was up for the burst and is gone from the play field.
        EXPECT_GT(watch.white_at_first_tone, 0);
        int white = 0;
        for (int y = 0; y < 480; ++y)
            for (int x = 0; x < 479; ++x) white += shot[y * 640 + x] == 15;
        EXPECT_EQ(white, 0);

        // The plant of plot 2 only.
        EXPECT_EQ(shot[449 * 640 + 238], 10);
        for (int x : {25, 131, 344, 451}) EXPECT_NE(shot[449 * 640 + x], 10) << x;

        // Tones: the 3 s burst, the sky's falling sweep, one 2000 Hz chirp.
        const auto& tones = watch.tones;
        ASSERT_FALSE(tones.empty());
        std::size_t off = 0;
        while (off < tones.size() && tones[off].second != 0) ++off;
        ASSERT_LT(off + 1, tones.size());
        const std::uint64_t burst = tones[off].first - tones[0].first;
        EXPECT_GE(burst, 3'000'000'000u);
        EXPECT_LT(burst, 3'010'000'000u);
        EXPECT_EQ(tones[off + 1].second, divisor(479));
        int chirps = 0;
        for (std::size_t k = off; k < tones.size(); ++k) {
            if (tones[k].second != divisor(2000)) continue;
            ++chirps;
            ASSERT_LT(k + 1, tones.size());
            EXPECT_EQ(tones[k + 1].second, 0);
            EXPECT_GE(tones[k + 1].first - tones[k].first, 50'000'000u);
        }
        EXPECT_EQ(chirps, 1);
        EXPECT_EQ(rig.m.speaker_divisor(), 0);
    }
}

TEST_F(Level, SkyIsBlueOrStarry) {
    bool seen_blue = false, seen_starry = false;
    for (unsigned seed = 1; seed <= 20 && !(seen_blue && seen_starry); ++seed) {
        SCOPED_TRACE(seed);
        pc::clearviewport();
        pc::srand(seed);
        bk::items your = bk::newgame();
        your.level = 1;
        your.crops[2] = 0;  // only sky in the field
        bk::startlevel(your);

        const std::uint32_t after = rig.m.rand_state;
        const int top_blue = count(9, 0, 0, 478, 0) + count(1, 0, 0, 478, 0);
        const bool blue = count(9, 0, 0, 478, 478) > 0;
        // The coin is the draw after the burst's 300.
        pc::srand(seed);
        for (int n = 0; n < 300; ++n) pc::rand();
        EXPECT_EQ(blue, pc::random(2) != 0);
        if (blue) {
            seen_blue = true;
            // 80% of the top row, thinning to nothing from row 240 down.
            EXPECT_GT(top_blue, 479 * 70 / 100);
            EXPECT_LT(top_blue, 479 * 90 / 100);
            EXPECT_GT(count(9, 0, 0, 478, 0), top_blue / 4);
            EXPECT_LT(count(9, 0, 0, 478, 0), top_blue * 42 / 100);
            EXPECT_GT(count(9, 0, 239, 478, 239) + count(1, 0, 239, 478, 239), 0);
            EXPECT_EQ(count(0, 0, 240, 478, 479), 479 * 240);
            EXPECT_EQ(count(8, 0, 0, 478, 479) + count(7, 0, 0, 478, 479), 0);
        } else {
            seen_starry = true;
            // About 5% everywhere, two thirds dark grey; never the bottom row.
            const int stars = count(8, 0, 0, 478, 478) + count(7, 0, 0, 478, 478);
            EXPECT_GT(stars, 479 * 479 * 45 / 1000);
            EXPECT_LT(stars, 479 * 479 * 55 / 1000);
            EXPECT_GT(count(8, 0, 0, 478, 478), stars / 2);
            EXPECT_LT(count(8, 0, 0, 478, 478), stars * 3 / 4);
            EXPECT_GT(count(8, 0, 240, 478, 478) + count(7, 0, 240, 478, 478), 0);
            EXPECT_EQ(count(1, 0, 0, 478, 479), 0);
            EXPECT_EQ(count(0, 0, 479, 478, 479), 479);
        }
        EXPECT_EQ(count(7, 479, 0, 479, 479), 480);  // the panel edge is never painted over

        // Replays depend on the draws: the burst's 300, the coin, one per
        // pixel of the field and one more per painted pixel.
        const int painted = 479 * 480 - count(0, 0, 0, 478, 479);
        pc::srand(seed);
        for (int n = 0; n < 300 + 1 + 479 * 479 + painted; ++n) pc::rand();
        EXPECT_EQ(after, rig.m.rand_state);
    }
    EXPECT_TRUE(seen_blue);
    EXPECT_TRUE(seen_starry);
}

TEST(LevelPanel, StaysReadableOnTheEightPixelGrid) {
    // The panel after the level start and the battle's first rewrites (a shot
    // fired, warheads launched) must read as each row drawn on its own.
    const pc::Video modes[] = {pc::Video::vga350, pc::Video::vga200, pc::Video::ega, pc::Video::ega64};
    for (auto v : modes) {
        pc::Config cfg;
        cfg.video = v;
        Rig rig(cfg);
        bk::instvga();
        pc::clearviewport();
        pc::srand(3);
        bk::items your = bk::newgame();
        your.level = 1;
        your.s = 1234;
        your.money = 567;
        your.ammo = 25;
        your.sammo = 3;
        bk::startlevel(your);
        const std::int16_t x = static_cast<std::int16_t>(bk::lx + 10);
        bk::ictext(x, 9, 24);
        bk::ictext(x, 15, 9);
        const auto shown = testing_support::picture(rig.m);

        pc::clearviewport();
        const struct { std::int16_t row; int colour; const char* label; std::uint32_t value; } rows[] = {
            {0, 63, "Level 1", 0}, {2, 7, "Score:", 0}, {3, 0, nullptr, 1234}, {4, 7, "Money:", 0},
            {5, 0, nullptr, 567}, {6, 7, "Gun Power:", 0}, {7, 0, nullptr, 1}, {8, 7, "Ammo:", 0},
            {9, 0, nullptr, 24}, {10, 7, "Super Bombs:", 0}, {11, 0, nullptr, 3}, {14, 1, "Incoming:", 0},
            {15, 0, nullptr, 9},
        };
        for (const auto& r : rows) {
            if (r.label) {
                pc::setcolor(r.colour);
                bk::ctext(x, r.row, r.label);
            } else {
                bk::ictext(x, r.row, r.value);
            }
        }
        const auto alone = testing_support::picture(rig.m);
        const int w = rig.m.screen().width;
        int bad = 0;
        for (int y = 0; y <= bk::maxy; ++y)
            for (int px = bk::lx + 1; px < w; ++px) bad += shown[y * w + px] != alone[y * w + px];
        EXPECT_EQ(bad, 0) << (v == pc::Video::vga200 ? "vga200" : "a 350-line mode");
    }
}
