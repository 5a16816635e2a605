#include "records/scorelist.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <ctime>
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

    // A slot without its zero shows 19 characters, not a byte of the next
    // slot. Only looked at, the file stays as it is.
    List damaged = ten;
    damaged[3].name = std::string(20, 'X');
    put(image(damaged));
    run(0, {' '});
    List shown = damaged;
    shown[3].name = std::string(19, 'X');
    EXPECT_TRUE(watch.at_wait.back() == table(shown, 10));
    EXPECT_EQ(slurp(file()), image(damaged));
    // With a new entry it is written whole, the slot cut.
    run(150, {'Z', enter, ' '});
    List entered = shown;
    entered[9] = {"Z", 150};
    EXPECT_EQ(slurp(file()), image(entered));

    // A longer file is read from its first 240 bytes; with an entry it is
    // rewritten as 240.
    put(image(ten) + "!");
    run(0, {' '});
    EXPECT_TRUE(watch.at_wait.back() == table(ten, 10));
    EXPECT_EQ(slurp(file()), image(ten) + "!");
    run(150, {'Z', enter, ' '});
    entered = ten;
    entered[9] = {"Z", 150};
    EXPECT_EQ(slurp(file()), image(entered));
}

TEST_F(Scores, AShortListIsKeptAsideAndANewOneStarts) {
    // Fewer than 240 bytes, in either block: the file goes under a name with
    // the time, and the list starts as if there had been none; from 240
    // bytes on the list is read as ever. "Neo" typed for 650.
    const Picture err = disk_error();
    const std::string kept = "BUDKEEPS.LST.short-20270101-120000";
    const std::string bytes = image(ten) + std::string(60, '~');
    const struct { std::size_t size; std::uint32_t score; } cases[] = {
        {0, 650}, {100, 650}, {100, 0}, {199, 650}, {200, 650}, {239, 650}, {240, 650}, {300, 650},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.size) + " bytes, score " + std::to_string(c.score));
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        const std::string was = bytes.substr(0, c.size);
        put(was);
        watch.warnings.clear();
        std::vector<std::uint16_t> keys;
        if (c.score) keys = {'N', 'e', 'o', enter};
        keys.push_back(' ');
        run(c.score, keys);
        const bool cut = c.size < 240;
        List want = cut ? defaults : ten;
        int rank = 10;
        if (c.score) {
            rank = cut ? 0 : 4;
            for (int k = 9; k > rank; --k) want[k] = want[k - 1];
            want[rank] = {"Neo", c.score};
        }
        for (const Picture& p : watch.at_wait) EXPECT_FALSE(p == err);
        EXPECT_TRUE(watch.at_wait.back() == table(want, rank, c.score ? std::optional<std::string>("Neo") : std::nullopt));
        EXPECT_EQ(slurp(file()), image(want));
        if (cut) {
            EXPECT_EQ(slurp(dir.file(kept)), was);
            EXPECT_EQ(watch.warnings, std::vector<std::string>{"BUDKEEPS.LST in " + dir.path.string() + " was short (" +
                                                               std::to_string(c.size) + " of 240 bytes); kept as " +
                                                               kept + ", a new list starts"});
        } else {
            EXPECT_TRUE(watch.warnings.empty());
        }
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), cut ? 2 : 1);
    }
}

TEST_F(Scores, AShortListIsKeptUnderANameNotTaken) {
    // What already bears the name (a list kept in the same second, a folder)
    // stays as it is; the next free name takes the file.
    const std::string kept = "BUDKEEPS.LST.short-20270101-120000";
    const struct { std::vector<std::string> taken; std::string folder; std::string to; } cases[] = {
        {{kept}, "", kept + "-2"},
        {{kept, kept + "-3"}, kept + "-2", kept + "-4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.to);
        std::filesystem::remove_all(dir.path);
        std::filesystem::create_directory(dir.path);
        for (const auto& name : c.taken) std::ofstream(dir.file(name), std::ios::binary) << "older " << name;
        if (!c.folder.empty()) std::filesystem::create_directory(dir.path / c.folder);
        put("short");
        run(0, {' '});
        EXPECT_EQ(slurp(dir.file(c.to)), "short");
        for (const auto& name : c.taken) EXPECT_EQ(slurp(dir.file(name)), "older " + name);
        if (!c.folder.empty()) {
            EXPECT_TRUE(std::filesystem::is_empty(dir.path / c.folder));
        }
        EXPECT_EQ(slurp(file()), image(defaults));
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}),
                  static_cast<std::ptrdiff_t>(c.taken.size() + (c.folder.empty() ? 0 : 1) + 2));
    }
}

TEST_F(Scores, AShortListThatCannotBeMovedIsADiskError) {
    // As before this departure: the disk-error screen, nothing shown or
    // entered, the file as it was; the line says why.
    const Picture err = disk_error();
    put(image(ten).substr(0, 100));
    pc::disk_faults().write_protected = true;
    run(5000, {' '});
    pc::disk_faults() = {};
    EXPECT_TRUE(watch.at_wait[0] == err);
    EXPECT_TRUE(picture(rig.m) == blank());
    EXPECT_EQ(slurp(file()), image(ten).substr(0, 100));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), 1);
    EXPECT_EQ(watch.warnings, std::vector<std::string>{"cannot read BUDKEEPS.LST in " + dir.path.string() +
                                                       ": it ends after 100 of 240 bytes and cannot be renamed to "
                                                       "BUDKEEPS.LST.short-20270101-120000: Read-only file system"});
}

TEST_F(Scores, AFailedWriteBackShowsOneErrorThenTheList) {
    // A write-back is due for a new entry or a missing list. However it
    // fails, one disk-error screen, then the same table again for the final
    // key; the old list (or none) stays, and nothing is left behind.
    const Picture err = disk_error();
    const struct { const char* what; pc::DiskFaults faults; const char* why; } disks[] = {
        {"write-protected", {.write_protected = true}, "Read-only file system"},
        {"full in the score block", {.space = 210}, "No space left on device"},
        {"full in the name block", {.space = 100}, "No space left on device"},
        {"full at once", {.space = 0}, "No space left on device"},
    };
    for (auto d : disks) {
        for (bool missing : {false, true}) {
            SCOPED_TRACE(std::string(d.what) + (missing ? ", no list" : ", a new entry"));
            std::filesystem::remove(file());
            if (!missing) put(image(ten, '~'));
            watch.warnings.clear();
            pc::disk_faults() = d.faults;
            // A new entry at rank 2 ("Zoe" typed), or the menu's view.
            std::vector<std::uint16_t> keys = missing ? std::vector<std::uint16_t>{' ', ' '}
                                                      : std::vector<std::uint16_t>{'Z', 'o', 'e', enter, ' ', ' '};
            run(missing ? 0 : 950, keys);
            pc::disk_faults() = {};
            ASSERT_GE(watch.at_wait.size(), 2u);
            EXPECT_TRUE(watch.at_wait[watch.at_wait.size() - 2] == err);
            List want = missing ? defaults : ten;
            if (!missing) {
                for (int k = 9; k > 1; --k) want[k] = want[k - 1];
                want[1] = {"Zoe", 950};
            }
            EXPECT_TRUE(watch.at_wait.back() == table(want, missing ? 10 : 1, missing ? std::nullopt : std::optional<std::string>("Zoe")));
            EXPECT_EQ(watch.warnings, std::vector<std::string>{"cannot write BUDKEEPS.LST in " + dir.path.string() + ": " + d.why});
            if (missing) {
                EXPECT_FALSE(std::filesystem::exists(file()));
            } else {
                EXPECT_EQ(slurp(file()), image(ten, '~'));
            }
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path), {}), missing ? 0 : 1);
        }
    }
}

TEST_F(Scores, ALookAtTheListNeedsNoWritableDisk) {
    for (pc::DiskFaults d : {pc::DiskFaults{.write_protected = true}, pc::DiskFaults{.space = 0}}) {
        put(image(ten));
        pc::disk_faults() = d;
        run(0, {' '});  // a score below the table is only a look as well
        run(5, {' '});
        pc::disk_faults() = {};
        EXPECT_TRUE(watch.at_wait.back() == table(ten, 10));
        EXPECT_TRUE(watch.warnings.empty());
        EXPECT_EQ(slurp(file()), image(ten));
    }
}

TEST_F(Scores, AListThatCannotBeReadIsNotReplaced) {
    // Only "no such file" means no list: anything else shows the disk-error
    // screen, enters nothing and leaves the file alone.
    const Picture err = disk_error();
    const struct { const char* what; pc::DiskFaults faults; const char* why; } cases[] = {
        {"not allowed", {.unreadable = EACCES}, "cannot read BUDKEEPS.LST in %: Permission denied"},
        {"the disk fails to open it", {.unreadable = EIO}, "cannot read BUDKEEPS.LST in %: Input/output error"},
        {"the disk fails to read it", {.bad_sectors = true}, "cannot read BUDKEEPS.LST in %: Input/output error"},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        put(image(ten));
        watch.warnings.clear();
        pc::disk_faults() = c.faults;
        run(5000, {' '});
        pc::disk_faults() = {};
        EXPECT_TRUE(watch.at_wait[0] == err);
        EXPECT_TRUE(picture(rig.m) == blank());
        std::string why = c.why;
        why.replace(why.find('%'), 1, dir.path.string());
        EXPECT_EQ(watch.warnings, std::vector<std::string>{why});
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
    EXPECT_EQ(slurp(run.file("data/BUDKEEPS.LST")), image(made) + "extra");
    EXPECT_FALSE(std::filesystem::exists(run.file("BUDKEEPS.LST")));
    auto img = testing_support::read_png(run.file("list.png"));
    ASSERT_TRUE(img.ok);
    const Picture want = table(shown, 10);
    int differ = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) differ += img.index(x, y) != want[y * 640 + x];
    EXPECT_EQ(differ, 0);
}

namespace {

// Runs the real program in a private mount namespace, in a small tmpfs of
// its own at dir/d: setup prepares it (shell commands, run in d), the
// script's shots name files outside it ("../x.png"). Afterwards dir holds
// listing.txt (what d held) and copies of the game's files under after/.
// 77 when this machine lets no test mount a file system.
testing_support::RunResult run_on_own_disk(const TempDir& dir, const std::string& setup, const std::string& script,
                                           const std::string& seed = "1") {
    std::filesystem::create_directories(dir.path / "d");
    std::filesystem::create_directories(dir.path / "after");
    std::ofstream(dir.file("keys.txt")) << script;
    std::ofstream(dir.file("run.sh")) << "set -e\n"
                                         "mount -t tmpfs -o size=16k tmpfs d 2>/dev/null || exit 77\n"
                                         "cd d\n"
                                      << setup
                                      << "\nset +e\n"
                                         "'" BUDKEEP_EXE "' --headless --data-dir . --keys ../keys.txt --shots .. --time 12:00:00 --seed " << seed << " "
                                         ">../stdout.txt 2>../stderr.txt </dev/null\n"
                                         "status=$?\n"
                                         "ls -A >../listing.txt\n"
                                         "cp BUDKEEPS.* ../after/ 2>/dev/null\n"
                                         "exit $status\n";
    const std::string cmd = "cd '" + dir.path.string() + "' && unshare -m --propagation private sh run.sh 2>unshare.txt";
    const int rc = std::system(cmd.c_str());
    testing_support::RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    if (r.status == 1 && !slurp(dir.file("unshare.txt")).empty() && !std::filesystem::exists(dir.file("stderr.txt")))
        r.status = 77;  // unshare itself refused
    r.out = slurp(dir.file("stdout.txt"));
    r.err = slurp(dir.file("stderr.txt"));
    return r;
}

int differing(const testing_support::Image& img, const Picture& want) {
    if (!img.ok) return -1;
    int n = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) n += img.index(x, y) != want[y * 640 + x];
    return n;
}

// Fills what the tmpfs has left.
const char* const fill_up = "dd if=/dev/zero of=fill bs=1k 2>/dev/null || true";

}  // namespace

TEST_F(Scores, OnARealReadOnlyOrFullDiskThePlayerSeesTheList) {
    const Picture err = disk_error();
    const std::string look = "key space\nkey h\nshot first.png\nkey space\nshot second.png\nkey space\nkey q\n";
    struct Case {
        const char* what;
        std::string setup;
        bool list;            // a list was there
        const char* warning;  // the stderr line's reason, or none
    };
    const Case cases[] = {
        {"read-only, a list", "cp ../list.bin BUDKEEPS.LST; mount -o remount,ro .", true, nullptr},
        {"read-only, no list", "mount -o remount,ro .", false, "Read-only file system"},
        {"full, no list", fill_up, false, "No space left on device"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir run;
        std::ofstream(run.file("list.bin"), std::ios::binary) << image(ten);
        auto r = run_on_own_disk(run, c.setup, look);
        if (r.status == 77) GTEST_SKIP() << "cannot mount a file system here";
        ASSERT_EQ(r.status, 0) << r.err;
        const auto first = testing_support::read_png(run.file("first.png"));
        const auto second = testing_support::read_png(run.file("second.png"));
        if (c.list) {
            // Nothing to write: the list at once, and the menu after it.
            EXPECT_EQ(differing(first, table(ten, 10)), 0);
            EXPECT_TRUE(second.ok);
            // (The run's journal cannot be kept there, and says so.)
            EXPECT_EQ(r.err.find("cannot write BUDKEEPS"), std::string::npos) << r.err;
            EXPECT_EQ(slurp(run.file("after/BUDKEEPS.LST")), image(ten));
        } else {
            // One error screen, then the list.
            EXPECT_EQ(differing(first, err), 0);
            EXPECT_EQ(differing(second, table(defaults, 10)), 0);
            const std::string line = "budkeep: cannot write BUDKEEPS.LST in " + run.file("d") + ": " + c.warning + "\n";
            EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
            EXPECT_FALSE(std::filesystem::exists(run.file("after/BUDKEEPS.LST")));
        }
        // Nothing but what was there before.
        const std::string listing = slurp(run.file("listing.txt"));
        EXPECT_EQ(listing, c.list ? "BUDKEEPS.LST\n" : c.setup == fill_up ? "fill\n" : "");
    }
}

TEST_F(Scores, OnARealDiskAShortListIsKeptWithTheTimeOfDay) {
    // The menu's view of a 100-byte list. Kept under the wall clock's time
    // of the run, not the game's clock (12:00:00 on a day in 1996); on a
    // read-only disk it stays, behind the disk-error screen.
    const Picture err = disk_error();
    const std::string look = "key space\nkey h\nshot first.png\nkey space\nkey q\n";
    auto now = [] {
        const std::time_t t = std::time(nullptr);
        std::tm local{};
        localtime_r(&t, &local);
        char buf[32];
        std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
        return std::string(buf);
    };
    for (bool read_only : {false, true}) {
        SCOPED_TRACE(read_only ? "read-only" : "writable");
        TempDir run;
        std::ofstream(run.file("list.bin"), std::ios::binary) << image(ten).substr(0, 100);
        const std::string before = now();
        auto r = run_on_own_disk(run, std::string("cp ../list.bin BUDKEEPS.LST") + (read_only ? "; mount -o remount,ro ." : ""),
                                 look);
        const std::string after = now();
        if (r.status == 77) GTEST_SKIP() << "cannot mount a file system here";
        ASSERT_EQ(r.status, 0) << r.err;
        const std::string listing = slurp(run.file("listing.txt"));
        const auto first = testing_support::read_png(run.file("first.png"));
        if (read_only) {
            EXPECT_EQ(differing(first, err), 0);
            EXPECT_EQ(listing, "BUDKEEPS.LST\n");
            EXPECT_EQ(slurp(run.file("after/BUDKEEPS.LST")), image(ten).substr(0, 100));
            EXPECT_NE(r.err.find("budkeep: cannot read BUDKEEPS.LST in " + run.file("d") +
                                 ": it ends after 100 of 240 bytes and cannot be renamed to BUDKEEPS.LST.short-"),
                      std::string::npos)
                << r.err;
            EXPECT_NE(r.err.find(": Read-only file system\n"), std::string::npos) << r.err;
            continue;
        }
        EXPECT_EQ(differing(first, table(defaults, 10)), 0);
        const std::string prefix = "BUDKEEPS.LST\nBUDKEEPS.LST.short-";
        ASSERT_TRUE(listing.starts_with(prefix)) << listing;
        const std::string kept = listing.substr(std::string("BUDKEEPS.LST\n").size(), listing.size() - 14);
        const std::string stamp = kept.substr(std::string("BUDKEEPS.LST.short-").size());
        EXPECT_LE(before, stamp);
        EXPECT_LE(stamp, after);
        EXPECT_EQ(slurp(run.file("after/" + kept)), image(ten).substr(0, 100));
        EXPECT_EQ(slurp(run.file("after/BUDKEEPS.LST")), image(defaults));
        EXPECT_NE(r.err.find("budkeep: BUDKEEPS.LST in " + run.file("d") + " was short (100 of 240 bytes); kept as " +
                             kept + ", a new list starts\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST(DiskScenario, ARunThatEndsAtTheErrorScreenOfAFailedSaveLeavesNothing) {
    // The save of the whole game's first level on a full disk; the script
    // ends while the disk-error screen waits, between the failed write and
    // its close. The program still ends cleanly: status 0, no temporary, and
    // (in the sanitizer build) no leak report.
    TempDir run;
    auto r = run_on_own_disk(run, fill_up, "key space\nkey n\nkey x\nkey s a q\nkey y\nshot err.png\n", "22");
    if (r.status == 77) GTEST_SKIP() << "cannot mount a file system here";
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("budkeep: cannot write BUDKEEPS.SAV in " + run.file("d") + ": No space left on device\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("the script has run out"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Sanitizer"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(run.file("listing.txt")), "fill\n");
    const auto shot = testing_support::read_png(run.file("err.png"));
    ASSERT_TRUE(shot.ok);
    Rig rig;
    Watch watch;
    rig.m.attach(&watch);
    bk::instvga();
    pc::clearviewport();
    watch.keys = {' '};
    bk::dskerr();
    EXPECT_EQ(differing(shot, watch.at_wait.at(0)), 0) << "the disk-error screen";
}
