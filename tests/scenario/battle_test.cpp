// A battle as a player meets it, through the headless runner.
#include <gtest/gtest.h>

#include <set>

#include "support/panel.h"

using namespace testing_support;

namespace {

const char* const fixed = "--seed 3 --time 12:00:00";

struct Box {
    int x0 = 1 << 30, y0 = 1 << 30, x1 = -1, y1 = -1;
    bool empty() const { return x1 < 0; }
};

Box box_of(const Image& img, int colour, int rx0, int ry0, int rx1, int ry1) {
    Box b;
    for (int y = ry0; y <= ry1; ++y)
        for (int x = rx0; x <= rx1; ++x)
            if (img.index(x, y) == colour) {
                b.x0 = std::min(b.x0, x); b.y0 = std::min(b.y0, y);
                b.x1 = std::max(b.x1, x); b.y1 = std::max(b.y1, y);
            }
    return b;
}

std::set<int> colours_in(const Image& img, int x0, int y0, int x1, int y1) {
    std::set<int> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert(img.index(x, y));
    return s;
}

}  // namespace

TEST(Battle, ANewGameOpensLevelOneAndTheKeysMoveTheCrosshair) {
    TempDir dir;
    // The level start is over about 4.6 s after "n"; the battle runs from 14.4 s.
    auto r = run_budkeep(dir,
                         "key space\nkey n\n"
                         "at 14.8 shot start.png\n"
                         "at 15 key 6\nat 15.5 shot one.png\n"
                         "at 16 key 6 6 6\nat 16.5 shot three.png\n"
                         "at 17 end\n",
                         fixed);
    EXPECT_EQ(r.status, 0) << r.err;

    Image img = read_png(dir.file("start.png"));
    ASSERT_TRUE(img.ok);
    // The panel: its divider, white level line, grey labels, blue "Incoming:",
    // magenta values, each on its text row.
    for (int y = 0; y < 480; ++y) ASSERT_EQ(img.index(479, y), 7) << y;
    auto row = [&](int n) { return colours_in(img, 485, n * 20 + 5, 639, n * 20 + 19); };
    EXPECT_TRUE(row(0).count(15));
    for (int n : {2, 4, 6, 8, 10}) EXPECT_EQ(row(n), (std::set<int>{0, 7})) << n;
    EXPECT_EQ(row(14), (std::set<int>{0, 1}));
    for (int n : {3, 5, 7, 9, 11, 15}) EXPECT_EQ(row(n), (std::set<int>{0, 5})) << n;
    for (int n : {1, 12, 13}) EXPECT_EQ(row(n), (std::set<int>{0})) << n;
    // The middle plant with its light-green stem top, and the yellow crosshair.
    EXPECT_EQ(img.index(238, 449), 10);
    EXPECT_EQ(img.index(239, 239), 14);
    Box cross = box_of(img, 14, 0, 0, 478, 479);
    EXPECT_EQ((cross.x0 + cross.x1) / 2, 239);
    EXPECT_EQ((cross.y0 + cross.y1) / 2, 239);

    // After frames without keys a key moves 3 pixels; three keys in one
    // frame move 3 + 7 + 11.
    Box one = box_of(read_png(dir.file("one.png")), 14, 0, 0, 478, 479);
    EXPECT_EQ((one.x0 + one.x1) / 2, 242);
    Box three = box_of(read_png(dir.file("three.png")), 14, 0, 0, 478, 479);
    EXPECT_EQ((three.x0 + three.x1) / 2, 263);
}

TEST(Battle, AMissileBurstsAtTheCrosshairAndIsGoneAfterItsFortyFrames) {
    TempDir dir;
    auto r = run_budkeep(dir,
                         "key space\nkey n\n"
                         "at 15 key 5\nat 16.1 shot big.png\nat 17.6 shot gone.png\nat 17.7 end\n",
                         fixed);
    EXPECT_EQ(r.status, 0) << r.err;
    Image big = read_png(dir.file("big.png"));
    Image gone = read_png(dir.file("gone.png"));
    ASSERT_TRUE(big.ok && gone.ok);
    // About 20 frames in, a disc of radius near 20 around (239, 239) in one
    // colour; 40 frames (2.2 s) after the shot it is blacked out, sky and all.
    const int ring[][2] = {{15, 0}, {-15, 0}, {0, 15}, {0, -15}, {11, 11}, {-11, -11}, {11, -11}, {-11, 11}};
    int fill = big.index(239 + 15, 239);
    EXPECT_NE(fill, 0);
    for (auto [dx, dy] : ring) {
        EXPECT_EQ(big.index(239 + dx, 239 + dy), fill) << dx << "," << dy;
        EXPECT_EQ(gone.index(239 + dx, 239 + dy), 0) << dx << "," << dy;
    }
    EXPECT_EQ(gone.index(239, 239), 14);  // the crosshair is back
}

TEST(Battle, QuitEndsWithoutGameOverAndLosingTheLastPlantShowsIt) {
    TempDir dir;
    // After the battle the high-score list: Enter takes the name if the score
    // made the list (or ends the list if it is only shown), then a key.
    auto r = run_budkeep(dir, "key space\nkey n\nat 16 key q\nkey enter\nkey x\nshot menu.png\nkey q\n", fixed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Have a stoney day...");
    Image menu = read_png(dir.file("menu.png"));
    ASSERT_TRUE(menu.ok);
    EXPECT_TRUE(colours_in(menu, 0, 25, 639, 39).count(13));  // the menu's title row
    EXPECT_FALSE(colours_in(menu, 0, 0, 639, 479).count(12));

    // Nobody defends the plant: sooner or later the game is over.
    TempDir d2;
    r = run_budkeep(d2, "key space\nkey n\nshot over.png\nkey space\nkey enter\nkey x\nshot menu.png\nkey q\n",
                    std::string(fixed) + " --tone-log tones.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    Image over = read_png(d2.file("over.png"));
    ASSERT_TRUE(over.ok);
    // "GAME OVER" in light red on row 11, over circles up to radius 318
    // outlined in black; the corners keep the battle.
    EXPECT_TRUE(colours_in(over, 250, 225, 390, 239).count(12));
    EXPECT_EQ(over.index(319 + 318, 239), 0);
    EXPECT_NE(over.index(319 + 317, 239), 0);
    auto corner = colours_in(over, 0, 0, 40, 40);  // the sky, blue or starry
    EXPECT_TRUE(corner.count(1) || corner.count(9) || corner.count(7) || corner.count(8));
    // Silence while it waits for the key.
    std::string tones = slurp(d2.file("tones.txt"));
    ASSERT_GT(tones.size(), 4u);
    EXPECT_EQ(tones.substr(tones.size() - 4), "off\n");
    EXPECT_TRUE(colours_in(read_png(d2.file("menu.png")), 0, 25, 639, 39).count(13));
}

TEST(Battle, TheSameSeedAndScriptPlayTheSameGame) {
    TempDir a, b;
    const std::string script = "key space\nkey n\nat 15 key 5\nat 18 key 7 7 b 5\nat 30 shot s.png\nat 30.1 end\n";
    const std::string args = std::string(fixed) + " --tone-log tones.txt";
    run_budkeep(a, script, args);
    run_budkeep(b, script, args);
    for (const char* f : {"s.png", "tones.txt"}) {
        std::string fa = slurp(a.file(f));
        EXPECT_FALSE(fa.empty()) << f;
        EXPECT_EQ(fa, slurp(b.file(f))) << f;
    }
}

TEST(Battle, RunningOutOfHeapEndsTheProgram) {
    TempDir dir;
    auto r = run_budkeep(dir, "key space\nkey n\nkey x\n", std::string(fixed) + " --heap 0");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.out, "Out of heap (memory).  Press any key to exit.");
}

TEST(Battle, WhenTheLastWarheadIsGoneTheNextLevelStarts) {
    // With this seed the middle plant lives through level 1, whose last
    // warhead is gone at 83 s; after the harvest (a key), the shop ("q") and
    // the save prompt ("n"), level 2 has its banner on the panel by 89 s.
    // (A change to the random sequence may need another seed here.)
    TempDir dir;
    auto r = run_budkeep(dir, "key space\nkey n\nkey x\nkey q\nkey n\nat 89 shot l2.png\nat 89.1 end\n",
                         "--seed 22 --time 12:00:00");
    EXPECT_EQ(r.status, 0) << r.err;
    Image img = read_png(dir.file("l2.png"));
    ASSERT_TRUE(img.ok);

    // What the panel's level row and incoming row must show.
    EXPECT_EQ(panel_row_mismatches(img, 0, level_line("Level 2")), 0);
    EXPECT_EQ(panel_row_mismatches(img, 15, [] { bk::ictext(static_cast<std::int16_t>(bk::lx + 10), 15, 20); }), 0);
}
