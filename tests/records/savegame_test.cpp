#include "records/savegame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "battle/record.h"
#include "shell/display.h"
#include "shell/platform/files.h"
#include "shell/platform/graphics.h"
#include "support/rig.h"
#include "support/run.h"

using testing_support::Rig;
using testing_support::slurp;
using testing_support::TempDir;

namespace {

using testing_support::Picture;
using testing_support::picture;
using Watch = testing_support::WatchingHost;

// A game record in the data folder dir, on a VGA screen.
struct Game {
    Rig rig;
    Watch watch;
    explicit Game(const std::string& dir) : rig(config(dir)) {
        bk::instvga();
        pc::clearviewport();
        rig.m.attach(&watch);
    }
    ~Game() { pc::disk_faults() = {}; }
    static pc::Config config(const std::string& dir) {
        pc::Config cfg;
        cfg.data_dir = dir;
        return cfg;
    }
    // What the screen shows after draw on a cleared screen.
    Picture drawn(const std::function<void()>& draw) {
        const int colour = pc::getcolor();
        pc::clearviewport();
        draw();
        Picture p = picture(rig.m);
        pc::clearviewport();
        pc::setcolor(colour);
        return p;
    }
    Picture prompt(int colour) {
        return drawn([&] {
            pc::setcolor(colour);
            bk::centertext(10, "Save Game (Y/N)?");
        });
    }
    Picture disk_error() {
        return drawn([] {
            pc::setcolor(63);
            bk::centertext(0, "Disk error. Check your disk. You may be out of space,");
            bk::centertext(1, "or the copy protection (the little square in the corner");
            bk::centertext(2, "of the diskette should be COVERING the hole) is on.");
            bk::centertext(4, "Also the file Budkeep is trying to access may have");
            bk::centertext(5, "been modified or non-existent (if your trying to load");
            bk::centertext(6, "and there is no save game file available.)");
            bk::centertext(8, "Press any key to skip this file access.");
        });
    }
    bool cleared() {
        for (std::uint8_t p : picture(rig.m))
            if (p) return false;
        return true;
    }
};

std::set<std::string> listing(const TempDir& d) {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(d.path)) names.insert(e.path().filename().string());
    return names;
}

void put(const std::string& file, const std::string& bytes) { std::ofstream(file, std::ios::binary) << bytes; }

std::string pattern(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(i * 37 + 11);
    return s;
}

std::uint32_t le(const std::string& b, std::size_t at, std::size_t size) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < size; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return v;
}

// Every field with bytes of its own, so that a field at the wrong offset or
// in the wrong order shows.
bk::items distinct() {
    bk::items r{};
    r.gunsize = 0x0201;
    r.ammo = 0x0403;
    r.sammo = 0x0605;
    r.hydros = 0x0807;
    r.seeds = 0x0A09;
    r.clones = 0x0C0B;
    r.money = 0x100F0E0D;
    r.ozs = 0x14131211;
    r.level = 0x15;
    r.shield = 0x16;
    for (int i = 0; i < 5; ++i) r.crops[i] = static_cast<std::uint8_t>(0x17 + i);
    r.market = -123456789;
    r.s = 0x89ABCDEF;
    return r;
}

void expect_same(const bk::items& a, const bk::items& b) {
    EXPECT_EQ(a.gunsize, b.gunsize);
    EXPECT_EQ(a.ammo, b.ammo);
    EXPECT_EQ(a.sammo, b.sammo);
    EXPECT_EQ(a.hydros, b.hydros);
    EXPECT_EQ(a.seeds, b.seeds);
    EXPECT_EQ(a.clones, b.clones);
    EXPECT_EQ(a.money, b.money);
    EXPECT_EQ(a.ozs, b.ozs);
    EXPECT_EQ(a.level, b.level);
    EXPECT_EQ(a.shield, b.shield);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(a.crops[i], b.crops[i]) << i;
    EXPECT_EQ(a.market, b.market);
    EXPECT_EQ(a.s, b.s);
}

struct Save : ::testing::Test {
    TempDir dir;
    Game g{dir.path.string()};
    std::string file() const { return dir.file("BUDKEEPS.SAV"); }
};

}  // namespace

TEST_F(Save, RoundTripKeepsEveryFieldAtItsOffset) {
    const bk::items r = distinct();
    g.watch.keys = {'Y'};
    pc::setcolor(14);
    bk::savegame(r);
    ASSERT_EQ(g.watch.at_wait.size(), 1u);
    EXPECT_TRUE(g.watch.at_wait[0] == g.prompt(14)) << "the prompt, in the caller's colour";
    EXPECT_TRUE(g.cleared());

    const std::string b = slurp(file());
    ASSERT_EQ(b.size(), 35u);
    const struct { const char* field; std::size_t at, size; std::uint32_t value; } layout[] = {
        {"gunsize", 0, 2, r.gunsize}, {"ammo", 2, 2, r.ammo}, {"sammo", 4, 2, r.sammo},
        {"hydros", 6, 2, r.hydros}, {"seeds", 8, 2, r.seeds}, {"clones", 10, 2, r.clones},
        {"money", 12, 4, r.money}, {"ozs", 16, 4, r.ozs}, {"level", 20, 1, r.level},
        {"shield", 21, 1, r.shield}, {"crops[0]", 22, 1, r.crops[0]}, {"crops[4]", 26, 1, r.crops[4]},
        {"market", 27, 4, 0xF8A432EBu}, {"s", 31, 4, 0x89ABCDEFu},
    };
    for (auto f : layout) EXPECT_EQ(le(b, f.at, f.size), f.value) << f.field;
    EXPECT_EQ(listing(dir), std::set<std::string>{"BUDKEEPS.SAV"});

    // Any number of loads give the same game.
    for (int n = 0; n < 2; ++n) {
        bk::items back{};
        EXPECT_EQ(bk::loadgame(&back), 0);
        expect_same(back, r);
    }
}

TEST_F(Save, OnlyYOrNAnswersAndNLeavesTheFileAlone) {
    for (bool existing : {true, false}) {
        SCOPED_TRACE(existing ? "an old save" : "no save");
        if (existing) put(file(), pattern(40));
        g.watch.at_wait.clear();
        // The up arrow comes as 0 and its scan code 72 ("H"): two keys, both ignored.
        g.watch.keys = {'x', 0x4800, 'Q', 'N'};
        bk::savegame(distinct());
        ASSERT_EQ(g.watch.at_wait.size(), 4u);
        const Picture ask = g.prompt(pc::getcolor());
        for (const auto& p : g.watch.at_wait) EXPECT_TRUE(p == ask);
        EXPECT_TRUE(g.cleared());
        EXPECT_FALSE(g.rig.m.key_waiting());
        if (existing) {
            EXPECT_EQ(slurp(file()), pattern(40));
            EXPECT_EQ(listing(dir), std::set<std::string>{"BUDKEEPS.SAV"});
        } else {
            EXPECT_TRUE(listing(dir).empty());
        }
        std::filesystem::remove(file());
    }
}

TEST_F(Save, LoadTakesTheFirst35BytesAndRefusesFewer) {
    const bk::items want = distinct();
    g.watch.keys = {'y'};
    bk::savegame(want);
    g.watch.at_wait.clear();
    const std::string image = slurp(file());
    const struct { const char* what; int size; char fill; std::uint8_t result; } cases[] = {
        {"no file", -1, 0, 1}, {"empty", 0, 0, 1}, {"34 bytes", 34, 0, 1},
        {"35 bytes", 35, 0, 0}, {"36 bytes", 36, 0, 0}, {"any 35 bytes load", 35, '\xFF', 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file());
        std::string bytes;
        if (c.size >= 0) {
            // The save cut short or extended, or other bytes entirely.
            bytes = c.fill ? std::string(35, c.fill) : image;
            bytes.resize(static_cast<std::size_t>(c.size), '#');
            put(file(), bytes);
        }
        pc::setfillstyle(pc::SOLID_FILL, 4);
        pc::bar(0, 0, 639, 479);
        bk::items r = bk::newgame();
        r.s = 77;
        EXPECT_EQ(bk::loadgame(&r), c.result);
        EXPECT_TRUE(g.cleared());
        EXPECT_TRUE(g.watch.at_wait.empty());
        if (c.result == 1) {
            EXPECT_EQ(r.s, 77u) << "a failed load leaves the record alone";
        } else if (c.fill) {
            EXPECT_EQ(r.gunsize, 0xFFFF);
            EXPECT_EQ(r.market, -1);
            EXPECT_EQ(r.s, 0xFFFFFFFFu);
        } else {
            expect_same(r, want);
        }
        if (c.size >= 0) {
            EXPECT_EQ(slurp(file()), bytes) << "loading leaves the file as it was";
        }
    }
}

TEST(SaveFailure, KeepsTheOldFileAndShowsTheDiskErrorOnce) {
    // Permissions do not stop root, so the read-only disk is the file
    // layer's write protection, or a data folder that is a path through a
    // regular file.
    TempDir dir;
    const std::string old = pattern(35);
    const struct { const char* what; pc::DiskFaults faults; bool through_file; } cases[] = {
        {"write-protected", {.write_protected = true}, false},
        {"full before the first byte", {.space = 0}, false},
        {"full mid-file", {.space = 20}, false},
        {"folder is a file", {}, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(dir.path / "d");
        std::filesystem::create_directory(dir.path / "d");
        const std::string save = (dir.path / "d" / "BUDKEEPS.SAV").string();
        put(save, old);
        Game g(c.through_file ? save : (dir.path / "d").string());
        pc::disk_faults() = c.faults;
        g.watch.keys = {'y', ' '};
        pc::setcolor(13);
        bk::savegame(distinct());
        ASSERT_EQ(g.watch.at_wait.size(), 2u);
        EXPECT_TRUE(g.watch.at_wait[1] == g.disk_error());
        EXPECT_TRUE(g.cleared());
        EXPECT_EQ(pc::getcolor(), 13);
        EXPECT_EQ(slurp(save), old);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "d"), {}), 1);
    }
}

TEST(SaveFailure, ARunThatEndsAtTheErrorScreenLeavesNothing) {
    // The disk fills up mid-save and the program ends (pc::Halt) while the
    // disk-error screen waits, before the close: the old save stays, and
    // neither the temporary nor the stream's record outlives the machine.
    TempDir dir;
    put(dir.file("BUDKEEPS.SAV"), pattern(35));
    {
        Game g(dir.path.string());
        pc::disk_faults() = {.space = 20};
        g.watch.keys = {'y'};
        EXPECT_THROW(bk::savegame(distinct()), pc::Halt);
        ASSERT_EQ(g.watch.at_wait.size(), 2u);
        EXPECT_TRUE(g.watch.at_wait[1] == g.disk_error());
        EXPECT_EQ(g.watch.warnings.size(), 1u);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 2) << "the write is still open";
    }
    EXPECT_EQ(listing(dir), std::set<std::string>{"BUDKEEPS.SAV"});
    EXPECT_EQ(slurp(dir.file("BUDKEEPS.SAV")), pattern(35));
}

TEST_F(Save, DiskErrorWaitsForAFreshKeyAndRestoresTheColour) {
    pc::setcolor(9);
    g.rig.m.type_key('a');  // typed before the screen came up
    g.watch.keys = {'b'};
    bk::dskerr();
    ASSERT_EQ(g.watch.at_wait.size(), 1u);
    EXPECT_TRUE(g.watch.at_wait[0] == g.disk_error());
    EXPECT_TRUE(g.watch.keys.empty());
    EXPECT_FALSE(g.rig.m.key_waiting());
    EXPECT_EQ(pc::getcolor(), 9);
    EXPECT_TRUE(g.cleared());
}
