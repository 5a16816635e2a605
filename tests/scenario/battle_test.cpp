// A battle as a player meets it, through the headless runner.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <sstream>
#include <vector>

#include "support/panel.h"
#include "support/savefile.h"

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

struct Point {
    int x = -1, y = -1;
    bool operator==(const Point&) const = default;
};

std::ostream& operator<<(std::ostream& o, const Point& p) { return o << "(" << p.x << ", " << p.y << ")"; }

// The crosshair's centre: the column and the row with the most yellow, its
// two lines (this holds at the edges too, where half of it is cut off).
Point crosshair_at(const Image& img) {
    std::vector<int> cols(img.width), rows(img.height);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.index(x, y) == 14) ++cols[x], ++rows[y];
    Point p;
    for (int x = 0, best = 0; x < img.width; ++x)
        if (cols[x] > best) best = cols[x], p.x = x;
    for (int y = 0, best = 0; y < img.height; ++y)
        if (rows[y] > best) best = rows[y], p.y = y;
    return p;
}

Point crosshair_in(const TempDir& dir, const std::string& png) {
    Image img = read_png(dir.file(png));
    EXPECT_TRUE(img.ok) << png;
    return img.ok ? crosshair_at(img) : Point{};
}

// A continued game (key "l") from this record; its battle runs from 14.4 s
// with one plant and no shield, as a new game's does.
RunResult continue_game(const TempDir& dir, const SavedGame& g, const std::string& script,
                        const std::string& args = fixed) {
    write_save(dir.file("BUDKEEPS.SAV"), g);
    return run_budkeep(dir, "key space\nkey l\n" + script, args);
}

std::function<void()> panel_number(int row, std::uint32_t n) {
    return [row, n] { bk::ictext(static_cast<std::int16_t>(bk::lx + 10), static_cast<std::int16_t>(row), n); };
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

TEST(Battle, TheCursorBlockAimsAsTheKeypadAndOtherKeysWithoutCharacterDoNothing) {
    // A key at 15 s after frames without keys steps 3 pixels; a "6" at 16 s
    // shows the battle still runs (not paused, not over). The record has
    // super bombs, so a key read as "B" would fire one.
    struct Case {
        const char* keys;
        int dx, dy;
    };
    const Case cases[] = {
        {"up", 0, -3},     {"down", 0, 3},     {"left", -3, 0},   {"right", 3, 0},
        {"home", -3, -3},  {"pgup", 3, -3},    {"end", -3, 3},    {"pgdn", 3, 3},
        {"up up up", 0, -21},   // held: 3 + 7 + 11, as the keypad
        {"8 up", 0, -10},       // one step for both kinds of key
        {"ins", 0, 0},     {"del", 0, 0},      {"f1", 0, 0},      {"f8", 0, 0},
        {"f10", 0, 0},
    };
    SavedGame g;
    g.sammo = 3;
    for (const auto& c : cases) {
        TempDir dir;
        auto r = continue_game(dir, g,
                               std::string("at 15 key ") + c.keys +
                                   "\nat 15.5 shot a.png\nat 16 key 6\nat 16.5 shot b.png\nat 17 end\n");
        ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
        const Point a = crosshair_in(dir, "a.png"), b = crosshair_in(dir, "b.png");
        EXPECT_EQ(a, (Point{239 + c.dx, 239 + c.dy})) << c.keys;
        EXPECT_EQ(b, (Point{a.x + 3, a.y})) << c.keys;
        Image img = read_png(dir.file("b.png"));
        EXPECT_EQ(panel_row_mismatches(img, 11, panel_number(11, 3)), 0) << c.keys;
    }
}

TEST(Battle, TheCrosshairStopsAtThePlayFieldsEdgesHoweverFastItIsMoved) {
    // Keys: a held key's step grows to 20, so fifteen keys cross the field.
    // Mouse: 2,000 mickeys in one frame at sensitivity 25 are 1,000 pixels,
    // more than 16 bits hold before the division.
    const std::string many6 = "6 6 6 6 6 6 6 6 6 6 6 6 6 6 6";
    struct Case {
        const char* what;
        std::string script;
        Point want;
    };
    const Case cases[] = {
        {"keys right", "at 15 key " + many6 + "\n", {479, 239}},
        {"keys left", "at 15 key 4 4 4 4 4 4 4 4 4 4 4 4 4 4 4\n", {0, 239}},
        {"keys up", "at 15 key 8 8 8 8 8 8 8 8 8 8 8 8 8 8 8\n", {239, 0}},
        // The lowest point leaves room for the gun's explosion above the plants.
        {"keys down", "at 15 key 2 2 2 2 2 2 2 2 2 2 2 2 2 2 2\n", {239, 432}},
        {"flick right", "at 15 mouse 2000 0\n", {479, 239}},
        {"flick left", "at 15 mouse -2000 0\n", {0, 239}},
        {"flick up", "at 15 mouse 0 -2000\n", {239, 0}},
        {"flick down", "at 15 mouse 0 2000\n", {239, 432}},
        {"flick up-right", "at 15 mouse 2000 -2000\n", {479, 0}},
        {"flick to the edge", "at 15 mouse 1311 0\n", {479, 239}},  // the first that wrapped
        {"slow", "at 15 mouse 100 -100\n", {289, 189}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto r = run_budkeep(dir, "key space\nkey n\n" + c.script + "at 15.5 shot a.png\nat 16 end\n", fixed);
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        EXPECT_EQ(crosshair_in(dir, "a.png"), c.want) << c.what;
    }
}

TEST(Battle, SuperBombsFromTheKeyAndTheMouseAreCountedOnThePanel) {
    // Radius 40 is inside a super bomb's disc from its 40th frame on, well
    // outside a missile's (half the gun size at most).
    struct Case {
        const char* what;
        std::string script;
        int ammo, sammo;
        bool bomb;
    };
    const Case cases[] = {
        {"key b", "at 15 key b\n", 25, 1, true},
        {"key B", "at 15 key B\n", 25, 1, true},
        {"left and right", "at 15 mouse 0 0 left right\nat 15.1 mouse 0 0\n", 25, 1, true},
        {"a left click while right is held",
         "at 15 mouse 0 0 right\nat 15.01 mouse 0 0 left right\nat 15.02 mouse 0 0 right\nat 15.2 mouse 0 0\n", 25, 1,
         true},
        {"left alone", "at 15 mouse 0 0 left\nat 15.1 mouse 0 0\n", 24, 2, false},
        {"the later key wins", "at 15 key 5 b\n", 25, 1, true},
        {"and the other way", "at 15 key b 5\n", 24, 2, false},
        {"until none is left", "at 15 key b\nat 15.2 key b\nat 15.4 key b\n", 25, 0, true},
    };
    SavedGame g;
    g.sammo = 2;
    for (const auto& c : cases) {
        TempDir dir;
        auto r = continue_game(dir, g, c.script + "at 17.8 shot a.png\nat 18 end\n");
        ASSERT_EQ(r.status, 0) << c.what << ": " << r.err;
        Image img = read_png(dir.file("a.png"));
        ASSERT_TRUE(img.ok) << c.what;
        EXPECT_EQ(panel_row_mismatches(img, 9, panel_number(9, c.ammo)), 0) << c.what;
        EXPECT_EQ(panel_row_mismatches(img, 11, panel_number(11, c.sammo)), 0) << c.what;
        const int fill = img.index(239 + 40, 239);
        bool disc = fill > 0;
        for (auto [dx, dy] : {std::pair{-40, 0}, {0, 40}, {0, -40}, {28, 28}, {-28, -28}})
            disc = disc && img.index(239 + dx, 239 + dy) == fill;
        EXPECT_EQ(disc, c.bomb) << c.what;
    }
}

TEST(Battle, PauseSilencesTheSpeakerAndSwallowsTheKeyThatEndsIt) {
    // The missile's crackle sounds for 40 frames from 15 s; the pause comes
    // in the middle of it. "q" ends the pause and nothing else.
    TempDir dir;
    auto r = run_budkeep(dir,
                         "key space\nkey n\nat 15 key 5\nat 15.8 key p\nat 16.5 shot p1.png\n"
                         "at 19 shot p2.png\nat 20 key q\nat 21 key 6\nat 21.5 shot a.png\nat 22 end\n",
                         std::string(fixed) + " --tone-log tones.txt");
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream log(slurp(dir.file("tones.txt")));
    std::string line;
    std::vector<std::pair<double, bool>> changes;  // (seconds, sounding)
    while (std::getline(log, line)) {
        std::istringstream f(line);
        double us = 0;
        std::string what;
        f >> us >> what;
        changes.emplace_back(us / 1e6, what != "off");
    }
    auto last_before = [&](double t) {
        std::pair<double, bool> l{-1, false};
        for (auto c : changes)
            if (c.first < t) l = c;
        return l;
    };
    EXPECT_TRUE(last_before(15.79).second);  // crackling
    auto paused = last_before(20);
    EXPECT_FALSE(paused.second);             // silenced by the pause...
    EXPECT_LT(paused.first, 15.9);           // ...at once, and silent until the key
    EXPECT_TRUE(last_before(20.5).second);   // the crackle goes on after it

    // Nothing moves while paused; after it the battle goes on.
    EXPECT_EQ(slurp(dir.file("p1.png")), slurp(dir.file("p2.png")));
    EXPECT_EQ(crosshair_in(dir, "a.png"), (Point{242, 239}));
    EXPECT_EQ(r.out, "");
}

TEST(Battle, CommaAndPeriodSetTheMouseSensitivityNeverBelowTwo) {
    // 100 mickeys to the right at 16 s move sensitivity / 50 pixels a mickey.
    struct Case {
        const char* keys;
        int dx;
    };
    const Case cases[] = {
        {"", 50},
        {". . . . .", 60},
        {", , , , , , , , , ,", 30},
        {", , , , , , , , , , , , , , ,\nat 15.3 key , , , , , , , , , , , , , , ,", 4},  // 25 - 30, held at 2
        {", , , , , , , , , , , , , , ,\nat 15.3 key , , , , , , , , , , , , , , ,\nat 15.6 key . .", 8},
        {"< >", 50},  // the shifted keys do nothing
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::string script = "key space\nkey n\n";
        if (*c.keys) script += std::string("at 15 key ") + c.keys + "\n";
        auto r = run_budkeep(dir, script + "at 16 mouse 100 0\nat 16.5 shot a.png\nat 17 end\n", fixed);
        ASSERT_EQ(r.status, 0) << c.keys << ": " << r.err;
        EXPECT_EQ(crosshair_in(dir, "a.png"), (Point{239 + c.dx, 239})) << c.keys;
    }
}

TEST(Battle, AContinuedGamesScoreCountsUpFromZeroToTheSavedScore) {
    // The level start shows the saved score; from the first frame on the row
    // counts 1 + (s - 1) / 25, ... up to s again.
    SavedGame g;
    g.s = 100000;
    std::vector<std::uint32_t> counts;
    for (std::uint32_t ts = 0; ts < g.s;) {
        ++ts;
        ts += (g.s - ts) / 25;
        counts.push_back(ts);
    }
    std::string script;
    std::vector<double> times;
    for (double t = 13; t < 32; t += 0.5) {
        times.push_back(t);
        script += "at " + std::to_string(t) + " shot s" + std::to_string(times.size()) + ".png\n";
    }
    TempDir dir;
    auto r = continue_game(dir, g, script + "at 32 end\n");
    ASSERT_EQ(r.status, 0) << r.err;

    std::size_t at = 0;  // where the count has got to
    bool saved_shown = false, counting = false;
    for (std::size_t i = 0; i < times.size(); ++i) {
        Image img = read_png(dir.file("s" + std::to_string(i + 1) + ".png"));
        ASSERT_TRUE(img.ok);
        if (!counting && panel_row_mismatches(img, 3, panel_number(3, g.s)) == 0) {
            saved_shown = true;  // the level start
            continue;
        }
        while (at < counts.size() && panel_row_mismatches(img, 3, panel_number(3, counts[at])) != 0) ++at;
        ASSERT_LT(at, counts.size()) << "no count value at " << times[i] << " s";
        if (!counting) {
            EXPECT_LT(counts[at], g.s / 4) << "first count at " << times[i] << " s";
            counting = true;
        }
    }
    EXPECT_TRUE(saved_shown);
    EXPECT_EQ(counts[at], g.s);
}

TEST(Battle, HalfAnHourWithoutAKeyStillStepsThreePixels) {
    // The step shrinks a pixel a frame; 32,768 frames (half an hour) would
    // wrap it round to a full gun-size jump. Mouse-only play: a missile to the
    // left of the crosshair every 2 s keeps the level from ending, and the
    // shield keeps the plants.
    SavedGame g;
    g.ammo = 2000;
    g.shield = 2;
    std::fill(std::begin(g.crops), std::end(g.crops), 1);
    std::ostringstream script;
    script << "at 18 mouse 0 -300\n";  // above the dome: (239, 89)
    for (int t = 20; t < 1904; t += 2) {
        if (t == 1900) script << "at 1899.7 shot before.png\nat 1900 key 6\n";
        script << "at " << t << ".1 mouse -200 0 left\nat " << t << ".2 mouse 200 0\n";
        if (t == 1900) script << "at 1900.8 shot after.png\n";
    }
    TempDir dir;
    auto r = continue_game(dir, g, script.str() + "at 1904 end\n");
    ASSERT_EQ(r.status, 0) << r.err;
    const Point before = crosshair_in(dir, "before.png");
    EXPECT_EQ(before, (Point{239, 89}));
    EXPECT_EQ(crosshair_in(dir, "after.png"), (Point{before.x + 3, before.y}));
}
