// Keys with no character (cursor block, Ins/Del, F1..F10) reach the program
// as 0 and a scan code; every screen reads the two as one key, never as the
// letter the scan code would spell (PgDn "Q", Up "H", F8 "B", ...).
#include <gtest/gtest.h>

#include "support/run.h"
#include "support/savefile.h"

using namespace testing_support;

namespace {

const char* const fixed = "--seed 3 --time 12:00:00";
const char* const farewell = "Have a stoney day...";

// Text row 1 of the menu carries its light-magenta title.
bool shows_menu(const Image& img) {
    for (int y = 25; y < 40; ++y)
        for (int x = 0; x < img.width; ++x)
            if (img.index(x, y) == 13) return true;
    return false;
}

}  // namespace

TEST(ExtendedKeys, TheMenuActsOnNone) {
    TempDir dir;
    std::string script = "key space\nshot before.png\n";
    // As letters: quit, high scores, story, credits, ...
    for (const char* k : {"pgdn", "up", "pgup", "f9", "home", "left", "ins", "f1"}) script += std::string("key ") + k + "\n";
    auto r = run_budkeep(dir, script + "shot after.png\nkey q\n", fixed);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, farewell);
    const std::string before = slurp(dir.file("before.png"));
    EXPECT_FALSE(before.empty());
    EXPECT_EQ(slurp(dir.file("after.png")), before);
}

TEST(ExtendedKeys, TheShopAndTheSavePromptActOnNone) {
    // A continued level 1 with a shield over five plants lasts to the shop.
    // The same visit twice: once with every key that spells a shop letter
    // (Up "H", Home "G", End "O", F7 "A", F8 "B", F9 "C", F10 "D", Del "S",
    // PgDn "Q"), Up at the harvest's key wait and in the save prompt; once
    // without. The saves must be the same.
    SavedGame g;
    g.shield = 2;
    g.money = 1000000;
    g.ozs = 100;
    std::fill(std::begin(g.crops), std::end(g.crops), 1);
    auto visit = [&](const std::string& harvest, const std::string& shop, const std::string& prompt) {
        TempDir dir;
        write_save(dir.file("BUDKEEPS.SAV"), g);
        auto r = run_budkeep(dir, "key space\nkey l\nkey " + harvest + "\nkey " + shop + "\nkey " + prompt + "\n", fixed);
        EXPECT_EQ(r.status, 0) << r.err;
        return slurp(dir.file("BUDKEEPS.SAV"));
    };
    const std::string plain = visit("x", "q", "y");
    const std::string extended = visit("up", "up home end f7 f8 f9 f10 del ins pgup pgdn q", "up pgdn f1 y");
    ASSERT_EQ(plain.size(), 35u);
    EXPECT_EQ(plain[20], 2);  // saved at the start of level 2
    EXPECT_EQ(std::string(plain.data() + 12, 4), std::string("\x40\x42\x0f\x00", 4));  // the money, untouched
    EXPECT_EQ(extended, plain);
}

TEST(ExtendedKeys, NameEntryStoresNone) {
    // A continued game with a score quits at once: the list asks for a name.
    TempDir dir;
    SavedGame g;
    g.s = 5000;
    write_save(dir.file("BUDKEEPS.SAV"), g);
    auto r = run_budkeep(dir, "key space\nkey l\nat 16 key q\nkey a left b f1 del up c backspace d enter\nkey x\nkey q\n", fixed);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, farewell);
    const std::string lst = slurp(dir.file("BUDKEEPS.LST"));
    ASSERT_EQ(lst.size(), 240u);
    EXPECT_EQ(lst.substr(0, 20), std::string("abd") + std::string(17, '\0'));
}

TEST(ExtendedKeys, AWaitForAnyKeyTakesOneWhole) {
    // Each wait goes on after one extended key and leaves nothing for the
    // next screen to read as a letter.
    struct Case {
        const char* what;
        std::string script;  // ends at the screen that shot.png must show
        bool menu;           // the menu; else the high-score list
    };
    const Case cases[] = {
        {"intro", "key up\nshot shot.png\n", true},
        {"credits", "key space\nkey c\nkey f10\nshot shot.png\n", true},
        // The banner flashes from 48 s until a key.
        {"story and controls", "key space\nkey i\nat 50 key pgdn\nkey pgup\nshot shot.png\n", true},
        // Nobody defends the plant; the score of 0 only shows the list,
        // whose own key wait must still come.
        {"game over", "key space\nkey n\nkey up\nshot shot.png\n", false},
        {"the list", "key space\nkey h\nkey pgdn\nshot shot.png\n", true},
    };
    for (const auto& c : cases) {
        TempDir dir;
        auto r = run_budkeep(dir, c.script + "key x\nkey q\n", fixed);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        Image img = read_png(dir.file("shot.png"));
        ASSERT_TRUE(img.ok) << c.what;
        EXPECT_EQ(shows_menu(img), c.menu) << c.what;
        // The list's title row, green.
        bool list = false;
        for (int y = 145; y < 160 && !list; ++y)
            for (int x = 200; x < 440 && !list; ++x) list = img.index(x, y) == 2;
        EXPECT_EQ(list, !c.menu) << c.what;
    }
}
