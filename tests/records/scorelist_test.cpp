#include "records/scorelist.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "records/savegame.h"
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

constexpr std::uint16_t enter = 0x1C0D, backspace = 0x0E08;

struct Entry {
    std::string name;
    std::uint32_t score;
};
using List = std::array<Entry, 10>;

const List defaults = [] {
    List l;
    l.fill({"Empty", 0});
    return l;
}();

const List ten = {{{"Ann", 1000}, {"Bob", 900}, {"Cy", 800}, {"Di", 700}, {"Ed", 600},
                   {"Flo", 500}, {"Gus", 400}, {"Hal", 300}, {"Ida", 200}, {"Jo", 100}}};

// 240 bytes: names zero-padded (or with junk after the zero), then scores.
std::string image(const List& l, char pad = 0) {
    std::string b(240, 0);
    for (int k = 0; k < 10; ++k) {
        std::string slot = l[k].name;
        slot.resize(20, pad);
        if (l[k].name.size() < 20) slot[l[k].name.size()] = 0;
        b.replace(20 * k, 20, slot);
        for (int i = 0; i < 4; ++i) b[200 + 4 * k + i] = static_cast<char>(l[k].score >> (8 * i));
    }
    return b;
}

struct Scores : ::testing::Test {
    TempDir dir;
    Rig rig{config(dir)};
    Watch watch;
    void SetUp() override {
        bk::instvga();
        pc::clearviewport();
        rig.m.attach(&watch);
    }
    void TearDown() override { pc::disk_faults() = {}; }
    static pc::Config config(const TempDir& d) {
        pc::Config cfg;
        cfg.data_dir = d.path.string();
        return cfg;
    }
    std::string file() const { return dir.file("BUDKEEPS.LST"); }
    void put(const std::string& bytes) { std::ofstream(file(), std::ios::binary) << bytes; }

    // Runs the list with these keys; every key must be taken.
    void run(std::uint32_t score, const std::vector<std::uint16_t>& keys) {
        watch.keys.assign(keys.begin(), keys.end());
        watch.at_wait.clear();
        bk::scorelist(score);
        EXPECT_TRUE(watch.keys.empty()) << watch.keys.size() << " keys left";
        EXPECT_EQ(watch.at_wait.size(), keys.size());
    }

    Picture drawn(const std::function<void()>& draw) {
        pc::clearviewport();
        draw();
        return picture(rig.m);
    }
    // The screen at the final key wait: the entry lines (if any) and the table.
    Picture table(const List& l, int rank, const std::optional<std::string>& echo = std::nullopt) {
        return drawn([&] {
            pc::setcolor(63);
            if (rank == 0) bk::centertext(1, "NEW HIGH SCORE!!!");
            if (rank < 10) {
                bk::centertext(3, "You've made it onto the high score list!!");
                bk::centertext(4, "Enter your name:");
            }
            if (echo) {
                bk::centertext(5, "                          ");
                bk::centertext(5, echo->c_str());
            }
            pc::setcolor(2);
            bk::centertext(7, "The HIGH scores");
            const int colours[10] = {63, 62, 61, 60, 59, 58, 57, 56, 7, 20};
            for (int i = 0; i < 10; ++i) {
                const auto row = static_cast<std::int16_t>(10 + i);
                pc::setcolor(colours[i]);
                if (i == rank) bk::ctext(319, row, "<--THAT'S YOU!!");
                bk::ctext(0, row, (std::to_string(i + 1) + (i == 9 ? " " : "  ") + l[i].name).c_str());
                const std::string s = std::to_string(l[i].score);
                bk::ctext(static_cast<std::int16_t>(639 - pc::textwidth(s.c_str())), row, s.c_str());
            }
        });
    }
    Picture disk_error() {
        watch.keys = {' '};
        watch.at_wait.clear();
        bk::dskerr();
        return watch.at_wait.at(0);
    }
    Picture blank() { return drawn([] {}); }
};

std::vector<std::uint16_t> typed(const std::string& s) { return {s.begin(), s.end()}; }

}  // namespace

TEST_F(Scores, RankSearchShiftAndMarker) {
    struct Case {
        const char* what;
        std::uint32_t score;
        std::string name;  // typed, then Enter
        int rank;
    };
    const Case cases[] = {
        {"above all", 2000, "Zed", 0},
        {"equal to the sixth goes above it", 500, "Eve", 5},
        {"beats only the tenth", 101, "Kim", 9},
        {"equal to the tenth", 100, "Lu", 9},
        {"below all", 99, "", 10},
        {"only a view", 0, "", 10},
        {"the largest score", 0xFFFFFFFF, "Max", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Junk after the zeros must survive an unchanged list.
        put(image(ten, '~'));
        List want = ten;
        std::vector<std::uint16_t> keys;
        if (c.rank < 10) {
            for (int k = 9; k > c.rank; --k) want[k] = want[k - 1];
            want[c.rank] = {c.name, c.score};
            keys = typed(c.name);
            keys.push_back(enter);
        }
        keys.push_back(' ');
        run(c.score, keys);
        EXPECT_TRUE(watch.at_wait.back() == table(want, c.rank, c.rank < 10 ? std::optional(c.name) : std::nullopt));
        if (c.rank < 10) {
            // The new slot holds its name and zeros; the others keep their bytes.
            const std::string b = slurp(file());
            ASSERT_EQ(b.size(), 240u);
            EXPECT_EQ(b.substr(200), image(want).substr(200));
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(b.substr(20 * k, 20), image(want, k == c.rank ? 0 : '~').substr(20 * k, 20)) << k;
        } else {
            EXPECT_EQ(slurp(file()), image(ten, '~'));
        }
    }
}

TEST_F(Scores, NameEntry) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> keys;  // up to and with Enter
        std::string stored;
        std::optional<std::string> echo;  // the name row as last drawn
    };
    const Case cases[] = {
        {"25 characters keep the first 19", typed("abcdefghijklmnopqrstuvwxy"), "abcdefghijklmnopqrs",
         "abcdefghijklmnopqrs"},
        {"Enter at once", {}, "Anonymous", std::nullopt},
        {"Backspace first", {backspace}, "Anonymous", ""},
        {"Backspace first, then a name", {backspace, 'a', 'b'}, "ab", "ab"},
        {"Backspace in a name", {'a', 'b', 'c', backspace, 'd'}, "abd", "abd"},
        {"Backspace to empty", {'a', backspace}, "Anonymous", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(file());
        std::vector<std::uint16_t> keys = c.keys;
        keys.push_back(enter);
        keys.push_back(' ');
        run(42, keys);
        List want = defaults;
        want[0] = {c.stored, 42};
        EXPECT_TRUE(watch.at_wait.back() == table(want, 0, c.echo));
        EXPECT_EQ(slurp(file()), image(want));
    }
    // Each key redraws the name row: after 19 characters it stays at 19.
    std::filesystem::remove(file());
    std::vector<std::uint16_t> keys = typed("abcdefghijklmnopqrstuvwxy");
    keys.push_back(enter);
    keys.push_back(' ');
    run(42, keys);
    const auto name_row = [](const Picture& p) { return Picture(p.begin() + 100 * 640, p.begin() + 125 * 640); };
    for (std::size_t i = 20; i < 26; ++i) EXPECT_TRUE(name_row(watch.at_wait[i]) == name_row(watch.at_wait[19])) << i;
    EXPECT_FALSE(name_row(watch.at_wait[18]) == name_row(watch.at_wait[19]));
}

TEST_F(Scores, MissingAndDamagedFiles) {
    // No file: the default list, written out.
    run(0, {' '});
    EXPECT_TRUE(watch.at_wait.back() == table(defaults, 10));
    EXPECT_EQ(slurp(file()), image(defaults));

    // A slot without its zero shows 19 characters, not a byte of the next slot.
    List damaged = ten;
    damaged[3].name = std::string(20, 'X');
    put(image(damaged));
    run(0, {' '});
    List shown = damaged;
    shown[3].name = std::string(19, 'X');
    EXPECT_TRUE(watch.at_wait.back() == table(shown, 10));
    EXPECT_EQ(slurp(file()), image(shown));

    // A longer file is read from its first 240 bytes and rewritten as 240.
    put(image(ten) + "!");
    run(0, {' '});
    EXPECT_TRUE(watch.at_wait.back() == table(ten, 10));
    EXPECT_EQ(slurp(file()), image(ten));

    // A shorter one: the disk-error screen, nothing shown or entered, the file as it was.
    const Picture err = disk_error();
    for (std::size_t size : {0, 199, 200, 239}) {
        SCOPED_TRACE(size);
        const std::string cut = image(ten).substr(0, size);
        put(cut);
        run(5000, {' '});
        EXPECT_TRUE(watch.at_wait[0] == err);
        EXPECT_TRUE(picture(rig.m) == blank());
        EXPECT_EQ(slurp(file()), cut);
    }
}

TEST_F(Scores, AFailedWriteBackKeepsTheOldList) {
    // Write-protected: the disk-error screen's key ends the call. A disk that
    // fills up: each block that fails shows it, then the final key wait
    // follows on the cleared screen.
    const Picture err = disk_error();
    const struct { const char* what; pc::DiskFaults faults; int errors; bool final_wait; } cases[] = {
        {"write-protected", {.write_protected = true}, 1, false},
        {"full in the score block", {.space = 210}, 1, true},
        {"full in the name block", {.space = 100}, 2, true},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        put(image(ten));
        pc::disk_faults() = c.faults;
        std::vector<std::uint16_t> keys(static_cast<std::size_t>(c.errors) + (c.final_wait ? 1 : 0), ' ');
        run(0, keys);
        pc::disk_faults() = {};
        for (int i = 0; i < c.errors; ++i) EXPECT_TRUE(watch.at_wait[i] == err) << i;
        if (c.final_wait) {
            EXPECT_TRUE(watch.at_wait.back() == blank());
        }
        EXPECT_EQ(slurp(file()), image(ten));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    }
}

TEST_F(Scores, TheMenuShowsAHandMadeListFromTheDataFolder) {
    // A list with a 20-byte name and no zero, as someone might make by hand.
    TempDir run;
    std::filesystem::create_directory(run.path / "data");
    List made = ten;
    made[0].name = "ABCDEFGHIJKLMNOPQRST";
    std::ofstream(run.file("data/BUDKEEPS.LST"), std::ios::binary) << image(made) << "extra";
    auto r = testing_support::run_budkeep(run, "key space\nkey h\nshot list.png\nkey space\nkey q\n",
                                          "--seed 1 --time 12:00:00 --data-dir data");
    ASSERT_EQ(r.status, 0) << r.err;
    List shown = made;
    shown[0].name = "ABCDEFGHIJKLMNOPQRS";
    EXPECT_EQ(slurp(run.file("data/BUDKEEPS.LST")), image(shown));
    EXPECT_FALSE(std::filesystem::exists(run.file("BUDKEEPS.LST")));
    auto img = testing_support::read_png(run.file("list.png"));
    ASSERT_TRUE(img.ok);
    const Picture want = table(shown, 10);
    int differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) differ += img.index(x, y) != want[y * 640 + x];
    EXPECT_EQ(differ, 0);
}
