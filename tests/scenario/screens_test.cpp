// The story, the controls page and the credits as a player reaches them
// from the menu.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <sstream>

#include "support/run.h"

using namespace testing_support;

namespace {

std::set<int> colours_in(const Image& img, int y0, int y1, int x0 = 0, int x1 = 639) {
    std::set<int> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert(img.index(x, y));
    return s;
}

// Each text row 0..23 holds black and at most the one colour given for it.
void expect_rows(const Image& img, const std::map<int, int>& want, const char* what) {
    for (int row = 0; row < 24; ++row) {
        std::set<int> expect = {0};
        if (auto it = want.find(row); it != want.end()) expect.insert(it->second);
        EXPECT_EQ(colours_in(img, row * 20 + 5, row * 20 + 19), expect) << what << " row " << row;
    }
}

}  // namespace

TEST(Screens, StoryBannerControlsAndCredits) {
    TempDir dir;
    // With this seed the story starts at 9.6 s and the jingle plays from
    // 47.19 s to 48.19 s; the flash key comes during the jingle, the
    // controls page then waits for "y".
    const char* script =
        "key space\nkey i\n"
        "at 38 shot story.png\n"
        "at 43 shot boom.png\n"
        "at 47.5 shot banner.png\n"
        "at 47.6 key x\n"
        "at 49 shot controls.png\n"
        "at 49.5 key y\n"
        "key c\nshot credits.png\nkey z\n"
        "key q\n";
    auto r = run_budkeep(dir, script, "--seed 7 --time 12:00:00 --tone-log tones.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Have a stoney day...");

    // The jingle, the only tones after the intro, and the flash key inside it.
    std::istringstream log(slurp(dir.file("tones.txt")));
    std::vector<std::pair<long long, int>> jingle;  // (us, divisor or 0)
    std::string line;
    while (std::getline(log, line)) {
        long long us = 0;
        int hz = 0, div = 0;
        int n = std::sscanf(line.c_str(), "%lld %d %d", &us, &hz, &div);
        if (us > 20'000'000) jingle.emplace_back(us, n == 3 ? div : 0);
    }
    ASSERT_EQ(jingle.size(), 5u);
    const int want_div[] = {2386, 0, 2386, 1590, 0};
    const long long want_us[] = {0, 300'000, 350'000, 600'000, 1'000'000};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(jingle[i].second, want_div[i]) << i;
        EXPECT_NEAR(jingle[i].first - jingle[0].first, want_us[i], 100) << i;
    }
    EXPECT_LT(jingle[0].first, 47'600'000);
    EXPECT_GT(jingle[4].first, 47'600'000);

    // Story: the twelve lines in white on every second row, the rows
    // between them empty.
    Image story = read_png(dir.file("story.png"));
    ASSERT_TRUE(story.ok);
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(colours_in(story, i * 40 + 5, i * 40 + 19), (std::set<int>{0, 15})) << "line " << i;
        EXPECT_EQ(colours_in(story, i * 40 + 26, i * 40 + 39), (std::set<int>{0})) << "after line " << i;
    }

    // Mid-explosions: many colours over what is left of the text.
    Image boom = read_png(dir.file("boom.png"));
    ASSERT_TRUE(boom.ok);
    EXPECT_GE(colours_in(boom, 0, 479).size(), 8u);

    // Banner: white in its black box on row 12, the ellipse around it
    // (centre y 254), the prompt in yellow on row 20.
    Image banner = read_png(dir.file("banner.png"));
    ASSERT_TRUE(banner.ok);
    auto box = colours_in(banner, 245, 259, 240, 395);
    EXPECT_EQ(box, (std::set<int>{0, 15}));
    for (auto [x, y] : {std::pair{150, 254}, {490, 254}, {320, 228}, {320, 280}})
        EXPECT_NE(banner.index(x, y), 0) << x << "," << y;
    EXPECT_EQ(banner.index(320, 254 - 31), 0);  // the ellipse's top stops at radius 29
    EXPECT_EQ(colours_in(banner, 405, 419, 200, 440), (std::set<int>{0, 14}));

    // Controls: the title in light magenta, the lines in white, the prompt
    // in yellow, and the two lines at the bottom.
    Image controls = read_png(dir.file("controls.png"));
    ASSERT_TRUE(controls.ok);
    expect_rows(controls, {{1, 13}, {3, 15}, {5, 15}, {7, 15}, {9, 15}, {15, 15}, {17, 15}, {20, 14}, {22, 15}, {23, 15}},
                "controls");
    EXPECT_EQ(colours_in(controls, 459, 476), (std::set<int>{0, 15}));

    // Credits.
    Image credits = read_png(dir.file("credits.png"));
    ASSERT_TRUE(credits.ok);
    expect_rows(credits, {{1, 10}, {6, 8}, {7, 13}, {11, 8}, {12, 13}, {13, 13}, {14, 13}, {15, 13}, {20, 14}},
                "credits");
}
