// A whole game through the headless runner: two levels, the shop, a save, a
// quit into the high-score list, then the saved game continued.
#include <gtest/gtest.h>

#include <cstring>

#include "support/panel.h"

using namespace testing_support;

namespace {

std::uint32_t le32(const std::string& b, std::size_t at) {
    return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at])) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
           static_cast<std::uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
unsigned le16(const std::string& b, std::size_t at) {
    return static_cast<unsigned char>(b[at]) | static_cast<unsigned>(static_cast<unsigned char>(b[at + 1])) << 8;
}

}  // namespace

TEST(WholeGame, ShopSaveQuitListAndContinue) {
    TempDir dir;
    // Seed 22 keeps the middle plant through level 1 (a change to the random
    // sequence may need another seed). After the level: a key for the
    // harvest; in the shop sell an ounce, buy a missile, leave; save; quit in
    // level 2; "Bob" on the list; then "l" continues at level 2.
    auto r = run_budkeep(dir,
                         "key space\nkey n\n"
                         "key x\nkey s a q\nkey y\n"
                         "at 95 key q\nkey B o b enter\nkey x\n"
                         "key l\nafter 8 shot cont.png\nafter 2 key q\nkey enter\nkey x\nkey q\n",
                         "--seed 22 --time 12:00:00");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Have a stoney day...");

    // The save holds the level about to be played and the shop's changes.
    std::string sav = slurp(dir.file("BUDKEEPS.SAV"));
    ASSERT_EQ(sav.size(), 35u);
    EXPECT_EQ(le16(sav, 0), 40u);   // gun size
    EXPECT_EQ(le16(sav, 2), 26u);   // 25 missiles and the one bought
    EXPECT_EQ(le16(sav, 6), 1u);    // hydroponics
    EXPECT_GT(le32(sav, 12), 0u);   // money from the ounce sold, less the missile
    EXPECT_GT(le32(sav, 16), 0u);   // ounces left from the harvest
    EXPECT_EQ(sav[20], 2);          // level
    EXPECT_EQ(std::string(sav.data() + 22, 5), std::string("\0\0\1\0\0", 5));
    const std::uint32_t score = le32(sav, 31);
    EXPECT_GT(score, 0u);

    // The continued game is at level 2 with the saved score on the panel.
    Image img = read_png(dir.file("cont.png"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(panel_row_mismatches(img, 0, level_line("Level 2")), 0);

    // Both games entered the list; the later equal score goes above.
    std::string lst = slurp(dir.file("BUDKEEPS.LST"));
    ASSERT_EQ(lst.size(), 240u);
    EXPECT_STREQ(lst.data(), "Anonymous");
    EXPECT_STREQ(lst.data() + 20, "Bob");
    EXPECT_STREQ(lst.data() + 40, "Empty");
    EXPECT_EQ(le32(lst, 200), score);
    EXPECT_EQ(le32(lst, 204), score);
    EXPECT_EQ(le32(lst, 208), 0u);
}
