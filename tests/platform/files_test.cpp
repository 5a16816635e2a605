/*
 * Drives the pc:: file calls against real temporary folders and checks four things after each
 * scenario: the bytes on disk, the names in the folder, the error number and the warning lines the
 * host received. A scenario is set up with the standard library, behind the machine's back, and
 * the calls under test then act on the machine whose data folder was set through its
 * configuration. The recurring rule is that new content sits in a temporary beside the target
 * until fclose succeeds, so a failure, kill or halt before that leaves the old file as it was.
 * Simulated disk faults are shared state outside any machine and have to be cleared between
 * scenarios.
 */
#include "shell/platform/files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/rig.h"
#include "support/run.h"

using testing_support::Rig;
using testing_support::slurp;
using testing_support::TempDir;

namespace {

pc::Config in(const std::string& dir) {
    pc::Config cfg;
    cfg.data_dir = dir;
    return cfg;
}

// Looks at one level only and includes dot files. The set is sorted, and a dot sorts before the
// letters, so a temporary comes first whenever it shares the folder with a file such as F; tests
// below rely on that when they take begin().
std::set<std::string> listing(const TempDir& d) {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(d.path)) names.insert(e.path().filename().string());
    return names;
}

// The match covers the entire entry, so fifteen or seventeen digits, or capital hex digits, do not
// pass. The name goes into the pattern unescaped and must therefore hold no characters special to
// a regex.
bool is_temporary_of(const std::string& entry, const std::string& name) {
    return std::regex_match(entry, std::regex("\\." + name + "\\.budkeep-tmp-[0-9a-f]{16}"));
}

struct Files : ::testing::Test {
    // Declared before rig because rig's initializer reads its path; the reverse order of
    // destruction also ends the machine while this folder object still exists.
    TempDir dir;
    Rig rig{in(dir.path.string())};
    // The faults belong to no Rig, so one left set by a test that an ASSERT cut short would spoil
    // the next test.
    void TearDown() override { pc::disk_faults() = {}; }
    // Goes round the pc:: calls, so simulated faults and virtual time do not touch it. The stream
    // is a temporary object that closes at the end of the statement, so the bytes are on disk
    // before the next one runs.
    void put(const std::string& name, const std::string& bytes) { std::ofstream(dir.file(name), std::ios::binary) << bytes; }
    // The warning line a failed access of name gives, with the system's reason.
    std::string warning(const char* verb, const std::string& name, const std::string& why) const {
        return std::string("cannot ") + verb + " " + name + " in " + dir.path.string() + ": " + why;
    }
    // Passes the bytes as a single item, so fwrite gives 1 or 0. The stream is closed even after a
    // failed write, and both results count, since the target is only replaced at the close.
    bool write(const char* name, const std::string& bytes) {
        pc::FILE* w = pc::fopen(name, "wb");
        if (!w) return false;
        const bool put_all = pc::fwrite(bytes.data(), bytes.size(), 1, w) == 1;
        return pc::fclose(w) == 0 && put_all;
    }
};

}  // namespace

TEST_F(Files, RefusesAnythingButABareNameAndTheTwoModes) {
    // The file and the folder exist so that a refusal of "x" can only be due to its mode, and one
    // of "sub/x" not to a missing folder.
    put("x", "old");
    std::filesystem::create_directory(dir.path / "sub");
    const struct { const char* name; const char* mode; } cases[] = {
        {"", "rb"}, {".", "rb"}, {"..", "wb"}, {"sub/x", "wb"}, {"../x", "rb"},
        {"/etc/passwd", "rb"}, {"x", "r"}, {"x", "w"}, {"x", "ab"}, {"x", "r+b"}, {"x", ""},
    };
    for (auto c : cases) EXPECT_EQ(pc::fopen(c.name, c.mode), nullptr) << c.name << " " << c.mode;
    // A refused open must not leave a temporary behind either.
    EXPECT_EQ(listing(dir), (std::set<std::string>{"x", "sub"}));
    EXPECT_EQ(slurp(dir.file("x")), "old");
}

TEST_F(Files, TransfersCountCompleteItemsAndCostVirtualTime) {
    const std::uint64_t t0 = rig.m.now_ns();
    pc::FILE* w = pc::fopen("F", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(rig.m.now_ns() - t0, rig.m.costs().file_open);
    // 35 characters and the terminating zero; 7 items of 5 use exactly the 35 and leave the zero
    // out of the file.
    const char data[36] = "0123456789abcdefghijklmnopqrstuvwxy";
    EXPECT_EQ(pc::fwrite(data, 5, 7, w), 7u);
    char scratch[64];
    EXPECT_EQ(pc::fread(scratch, 1, 1, w), 0u);  // not a read stream
    EXPECT_EQ(pc::fclose(w), 0);
    EXPECT_EQ(slurp(dir.file("F")), std::string(data, 35));

    pc::FILE* r = pc::fopen("F", "rb");
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(pc::fwrite(data, 1, 1, r), 0u);  // not a write stream
    EXPECT_EQ(pc::fread(scratch, 10, 4, r), 3u);  // 35 bytes: three whole items of 10
    // The count covers only the three complete items, 30 bytes, yet the 5 bytes of the broken
    // fourth are delivered into the buffer too, and the stream is then at its end.
    EXPECT_EQ(std::string(scratch, 35), std::string(data, 35));
    EXPECT_EQ(pc::fread(scratch, 1, 1, r), 0u);
    EXPECT_EQ(pc::fclose(r), 0);
    EXPECT_EQ(pc::fopen("missing", "rb"), nullptr);
}

TEST_F(Files, TheOldFileStandsUntilTheNewOneIsComplete) {
    put("F", "old contents");
    pc::FILE* w = pc::fopen("F", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(pc::fwrite("new", 3, 1, w), 1u);
    EXPECT_EQ(slurp(dir.file("F")), "old contents");
    // Meanwhile the new content is in a temporary that says whose it is.
    const auto during = listing(dir);
    // The untouched F and the temporary; the latter is first in the sorted set.
    ASSERT_EQ(during.size(), 2u);
    EXPECT_TRUE(is_temporary_of(*during.begin(), "F")) << *during.begin();
    EXPECT_EQ(pc::fclose(w), 0);
    EXPECT_EQ(slurp(dir.file("F")), "new");
    EXPECT_EQ(listing(dir), std::set<std::string>{"F"});
    EXPECT_TRUE(rig.host.warnings.empty());
}

TEST_F(Files, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    // Each case: the disk's state, then two writes of 20 bytes and what they
    // report; the user is told once, with the system's reason.
    const struct { const char* what; pc::DiskFaults faults; bool opens; std::size_t first, second; int err; } cases[] = {
        {"write-protected", {.write_protected = true}, false, 0, 0, EROFS},
        {"full at once", {.space = 0}, true, 0, 0, ENOSPC},
        {"full within the first item", {.space = 10}, true, 0, 0, ENOSPC},
        {"full within the second item", {.space = 30}, true, 1, 0, ENOSPC},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        put("F", "old contents");
        rig.host.warnings.clear();
        // The space is a budget in bytes over the stream. With 30, the first 20 fit and leave 10,
        // so the second write gives 0; with 10, already the first fails. A write-protected disk
        // fails at fopen, so its two counts are not looked at.
        pc::disk_faults() = c.faults;
        pc::FILE* w = pc::fopen("F", "wb");
        ASSERT_EQ(w != nullptr, c.opens);
        if (w) {
            EXPECT_EQ(pc::fwrite("01234567890123456789", 20, 1, w), c.first);
            EXPECT_EQ(pc::fwrite("01234567890123456789", 20, 1, w), c.second);
            // A failed write is remembered: the close reports it and drops the new content instead
            // of putting a truncated file in place.
            EXPECT_EQ(pc::fclose(w), EOF);
        }
        EXPECT_EQ(pc::errno_value(), c.err);
        // Exactly one line, although up to two writes and the close have failed by now.
        EXPECT_EQ(rig.host.warnings, std::vector<std::string>{warning("write", "F", std::strerror(c.err))});
        EXPECT_EQ(slurp(dir.file("F")), "old contents");
        EXPECT_EQ(listing(dir), std::set<std::string>{"F"});
        pc::disk_faults() = {};
    }
}

TEST_F(Files, OnlyNoSuchFileCountsAsMissing) {
    // Each case: the file (or none), the disk's state, whether it opens and
    // what the first read of 8 bytes gets; then errno and the warning, which
    // for a file that merely ends comes with the close.
    const struct {
        const char* what;
        const char* bytes;
        pc::DiskFaults faults;
        bool opens;
        int err;
        const char* why;  // the warning's reason; none for a missing file
        bool at_end;      // feof after the read
    } cases[] = {
        {"missing", nullptr, {}, false, ENOENT, nullptr, false},
        {"missing, on a disk that would refuse it", nullptr, {.unreadable = EACCES}, false, ENOENT, nullptr, false},
        {"not allowed", "12345678", {.unreadable = EACCES}, false, EACCES, "Permission denied", false},
        {"a failing disk", "12345678", {.unreadable = EIO}, false, EIO, "Input/output error", false},
        {"bad sectors", "12345678", {.bad_sectors = true}, true, EIO, "Input/output error", false},
        {"short", "12345", {}, true, 0, "it ends after 5 bytes", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Clears the previous case's file, so that a case without bytes really starts with none;
        // removing an absent file is no error here.
        std::filesystem::remove(dir.file("F"));
        if (c.bytes) put("F", c.bytes);
        rig.host.warnings.clear();
        pc::disk_faults() = c.faults;
        pc::FILE* r = pc::fopen("F", "rb");
        ASSERT_EQ(r != nullptr, c.opens);
        const std::vector<std::string> told = c.why ? std::vector<std::string>{warning("read", "F", c.why)}
                                                    : std::vector<std::string>{};
        if (r) {
            char buf[8];
            EXPECT_EQ(pc::fread(buf, 8, 1, r), 0u);
            EXPECT_EQ(pc::feof(r) != 0, c.at_end);
            // A read error is told at once, but a short read is not yet: the caller may still
            // choose keep_aside, which words the matter differently. The close is what turns it
            // into a warning.
            EXPECT_EQ(rig.host.warnings.size(), c.at_end ? 0u : told.size());
            EXPECT_EQ(pc::fclose(r), 0);
        }
        // For the short file no error number is expected, so whatever value is there goes
        // unchecked.
        if (c.err) {
            EXPECT_EQ(pc::errno_value(), c.err);
        }
        EXPECT_EQ(rig.host.warnings, told);
        pc::disk_faults() = {};
        // A failed read must not alter or move the file.
        if (c.bytes) {
            EXPECT_EQ(slurp(dir.file("F")), c.bytes);
        }
    }
}

TEST_F(Files, AShortFileKeptAsideCostsACloseAndFreesItsName) {
    put("F", "12345");
    pc::FILE* r = pc::fopen("F", "rb");
    ASSERT_NE(r, nullptr);
    char buf[8];
    // 8 bytes are asked for and 5 exist: 5 / 4 gives one complete item, and the attempt at the
    // second sets the end flag.
    EXPECT_EQ(pc::fread(buf, 4, 2, r), 1u);  // one whole item of 4, then the end
    ASSERT_TRUE(pc::feof(r));
    const std::uint64_t t0 = rig.m.now_ns();
    // Takes the place of fclose: the stream is given up here and not used again. The 8 is the size
    // the file should have had and appears only in the message; the time charged is that of one
    // file call, with nothing extra for the rename.
    EXPECT_TRUE(pc::keep_aside(r, 8, "a new one starts"));
    EXPECT_EQ(rig.m.now_ns() - t0, rig.m.costs().file_call);
    EXPECT_EQ(listing(dir), std::set<std::string>{"F.short-20270101-120000"});
    EXPECT_EQ(slurp(dir.file("F.short-20270101-120000")), "12345");
    EXPECT_EQ(rig.host.warnings, std::vector<std::string>{"F in " + dir.path.string() +
                                                          " was short (5 of 8 bytes); kept as F.short-20270101-120000, "
                                                          "a new one starts"});
    // With the short file moved, this write creates F afresh and must leave the copy kept aside
    // alone.
    ASSERT_TRUE(write("F", "new"));
    EXPECT_EQ(slurp(dir.file("F")), "new");
    EXPECT_EQ(slurp(dir.file("F.short-20270101-120000")), "12345");
}

TEST_F(Files, AShortFileThatCannotBeMovedStays) {
    // Each case: what stands in the way; then errno and the failed read's line.
    const struct {
        const char* what;
        // Runs after the file has been opened and read, so the obstacle meets only the move and
        // not the open.
        std::function<void()> spoil;
        bool needs_user;  // root moves files in any folder
        int err;
        const char* line;  // % is the data folder
    } cases[] = {
        {"a write-protected disk", [] { pc::disk_faults().write_protected = true; }, false, EROFS,
         "cannot read F in %: it ends after 5 of 8 bytes and cannot be renamed to F.short-20270101-120000: "
         "Read-only file system"},
        {"a folder one may not write", [&] { std::filesystem::permissions(dir.path, std::filesystem::perms::owner_read |
                                                                                 std::filesystem::perms::owner_exec); },
         true, EACCES,
         "cannot read F in %: it ends after 5 of 8 bytes and cannot be renamed to F.short-20270101-120000: "
         "Permission denied"},
        {"a link that now loops", [&] {
             // Removing the name does not disturb the open stream, which still refers to the old
             // file. The new F points to itself, so following it never ends.
             std::filesystem::remove(dir.path / "F");
             std::filesystem::create_symlink("F", dir.path / "F");
         }, false, ELOOP, "cannot read F in %: it ends after 5 of 8 bytes: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Permission bits do not stop root, so the move would succeed and the case would fail for
        // the wrong reason.
        if (c.needs_user && geteuid() == 0) continue;
        std::filesystem::remove(dir.path / "F");
        put("F", "12345");
        rig.host.warnings.clear();
        pc::FILE* r = pc::fopen("F", "rb");
        ASSERT_NE(r, nullptr);
        char buf[8];
        EXPECT_EQ(pc::fread(buf, 8, 1, r), 0u);
        c.spoil();
        EXPECT_FALSE(pc::keep_aside(r, 8, "a new one starts"));
        pc::disk_faults() = {};
        // Must come before the next case, which has to remove and create F in this folder.
        std::filesystem::permissions(dir.path, std::filesystem::perms::owner_all);
        EXPECT_EQ(pc::errno_value(), c.err);
        std::string line = c.line;
        line.replace(line.find('%'), 1, dir.path.string());
        EXPECT_EQ(rig.host.warnings, std::vector<std::string>{line});
        EXPECT_EQ(listing(dir), std::set<std::string>{"F"});
        // In the loop case F is a link to itself and has no content to compare; the listing above
        // still counts it as an entry.
        if (c.err != ELOOP) {
            EXPECT_EQ(slurp(dir.file("F")), "12345");
        }
    }
}

TEST_F(Files, AShortFileBehindASymlinkIsMovedWhereItIs) {
    std::filesystem::create_directory(dir.path / "real");
    put("real/F.bin", "12345");
    std::filesystem::create_symlink("real/F.bin", dir.path / "F");
    pc::FILE* r = pc::fopen("F", "rb");
    ASSERT_NE(r, nullptr);
    char buf[8];
    EXPECT_EQ(pc::fread(buf, 8, 1, r), 0u);
    // With an empty last argument the warning ends after the new name, without the comma that
    // otherwise leads to the remark.
    EXPECT_TRUE(pc::keep_aside(r, 8, ""));
    // The new name is formed from the link's target and lies in the target's folder, which is why
    // the warning gives a path here and not just a name.
    EXPECT_EQ(slurp(dir.file("real/F.bin.short-20270101-120000")), "12345");
    EXPECT_EQ(rig.host.warnings, std::vector<std::string>{"F in " + dir.path.string() + " was short (5 of 8 bytes); kept as " +
                                                          dir.file("real/F.bin.short-20270101-120000")});
    // The link stays, and the next write puts a new file where it points.
    ASSERT_TRUE(write("F", "new"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "F"));
    EXPECT_EQ(slurp(dir.file("real/F.bin")), "new");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"real", "F"}));
}

TEST_F(Files, AnUnreadableFileIsNotMissing) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
    put("F", "old");
    std::filesystem::permissions(dir.file("F"), std::filesystem::perms::none);
    EXPECT_EQ(pc::fopen("F", "rb"), nullptr);
    EXPECT_EQ(pc::errno_value(), EACCES);
}

TEST_F(Files, ASymlinkedFileIsReplacedWhereItPoints) {
    std::filesystem::create_directory(dir.path / "real");
    put("real/F.bin", "old");
    std::filesystem::create_symlink("real/F.bin", dir.path / "F");
    std::filesystem::create_symlink("F", dir.path / "G");  // a link to the link
    std::filesystem::create_symlink("real/none", dir.path / "H");  // a dangling one
    for (const char* name : {"F", "G", "H"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write(name, std::string("new ") + name));
        EXPECT_TRUE(std::filesystem::is_symlink(dir.path / name));
    }
    // F and G end at the same file, so the later write through G is what remains; writing through
    // H created the target that was missing.
    EXPECT_EQ(slurp(dir.file("real/F.bin")), "new G");
    EXPECT_EQ(slurp(dir.file("real/none")), "new H");
    EXPECT_EQ(listing(dir), (std::set<std::string>{"real", "F", "G", "H"}));
    // F.bin and none. The listing above does not look inside this folder, so a temporary left
    // beside a target would only show here.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path / "real"), {}), 2);

    // A loop of links is refused and named as such.
    std::filesystem::create_symlink("L2", dir.path / "L1");
    // Creating a link does not check its target, so L1 can be made first and the circle closed
    // here.
    std::filesystem::create_symlink("L1", dir.path / "L2");
    EXPECT_FALSE(write("L1", "x"));
    EXPECT_EQ(pc::errno_value(), ELOOP);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.path / "L1"));
}

TEST_F(Files, LeftoversGoWhenTheirFileIsNextWritten) {
    // What runs that died left (unlocked, of this name, in this naming or
    // the earlier one) goes; a temporary a live writer holds locked, and
    // others' files, stay.
    const std::string left = ".F.budkeep-tmp-0123456789abcdef", live = ".F.budkeep-tmp-fedcba9876543210";
    // Only the first and third names should go: they match F's current and earlier naming. The
    // others are the locked one, one for G, one without the digits of the earlier naming and one
    // with 4 hex digits instead of 16.
    for (const std::string& name : {left, live, std::string("F.tmp123-4"), std::string(".G.budkeep-tmp-0123456789abcdef"),
                                    std::string("F.tmp-x"), std::string(".F.budkeep-tmp-0123")})
        put(name, "x");
    // An flock lock belongs to the open file and not to the process, so this separate open can
    // play the other live writer within one process.
    const int held = ::open(dir.file(live).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // Has to run while the descriptor is open, since closing it releases the lock and would make
    // the live temporary a leftover.
    ASSERT_TRUE(write("F", "new"));
    ::close(held);
    EXPECT_EQ(listing(dir), (std::set<std::string>{"F", live, ".G.budkeep-tmp-0123456789abcdef", "F.tmp-x",
                                                   ".F.budkeep-tmp-0123"}));
}

TEST_F(Files, AWriterKilledMidFileLeavesWhatTheNextWriteRemoves) {
    put("F", "old");
    // A separate process is needed because SIGKILL runs no destructors, so the temporary is left
    // just as a crash would leave it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Rig r(in(dir.path.string()));
        pc::FILE* w = pc::fopen("F", "wb");
        if (w) pc::fwrite("half", 4, 1, w);
        ::kill(::getpid(), SIGKILL);
        ::_exit(1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // Tells death by the signal from the fallback exit after it.
    ASSERT_TRUE(WIFSIGNALED(status));
    auto after = listing(dir);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_TRUE(is_temporary_of(*after.begin(), "F"));
    EXPECT_EQ(slurp(dir.file("F")), "old");
    // The dead child's lock went with it, so this write recognises the temporary as abandoned and
    // removes it.
    ASSERT_TRUE(write("F", "new"));
    EXPECT_EQ(listing(dir), std::set<std::string>{"F"});
    EXPECT_EQ(slurp(dir.file("F")), "new");
}

TEST(FilesAtTheEnd, StreamsLeftOpenEndWithTheMachine) {
    // The program stops (pc::Halt) between a write and its close: the old
    // file stays, nothing is left, and the records go (LeakSanitizer).
    TempDir d;
    std::ofstream(d.file("F")) << "old";
    std::ofstream(d.file("G")) << "read me";
    {
        Rig outer(in(d.path.string()));
        pc::FILE* other = nullptr;
        {
            Rig r(in(d.path.string()));
            pc::FILE* w = pc::fopen("F", "wb");
            ASSERT_NE(w, nullptr);
            ASSERT_EQ(pc::fwrite("new", 3, 1, w), 1u);
            // A read stream is left open on purpose as well, so both kinds have to be released
            // with the machine.
            ASSERT_NE(pc::fopen("G", "rb"), nullptr);
            // Another machine's stream is none of this one's business.
            pc::set_machine(&outer.m);
            // A stream belongs to the machine that is current when it is opened, so this one must
            // survive the end of r.
            other = pc::fopen("F", "wb");
            ASSERT_NE(other, nullptr);
            pc::set_machine(&r.m);
        }
        // F, G and the outer machine's temporary; the one r was writing has gone with r.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 3);
        // The inner machine no longer exists, so the outer one has to be made current before its
        // stream is used.
        pc::set_machine(&outer.m);
        ASSERT_EQ(pc::fwrite("outer", 5, 1, other), 1u);
        EXPECT_EQ(pc::fclose(other), 0);
    }
    EXPECT_EQ(slurp(d.file("F")), "outer");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 2);
}

TEST(FilesAtTheEnd, AHaltInsideAFileCallLeavesNothing) {
    // A closed window ends the program from whatever call charges time.
    struct Halting : testing_support::RecordingHost {
        // Called once the machine's deadline has passed; throwing from here unwinds straight
        // through the file call that charged the time.
        void due(pc::Machine&) override { throw pc::Halt{0}; }
    };
    enum class At { open, write, close };
    for (At at : {At::open, At::write, At::close}) {
        SCOPED_TRACE(static_cast<int>(at));
        TempDir d;
        std::ofstream(d.file("F")) << "old";
        {
            Rig r(in(d.path.string()));
            Halting h;
            // Sets the deadline one nanosecond ahead, so the next call that charges time trips it.
            // Arming just before the chosen call lets the earlier ones finish normally.
            auto arm = [&] {
                r.m.attach(&h);
                r.m.set_deadline(r.m.now_ns() + 1);
            };
            try {
                if (at == At::open) arm();
                pc::FILE* w = pc::fopen("F", "wb");
                ASSERT_NE(w, nullptr);
                if (at == At::write) arm();
                pc::fwrite("new", 3, 1, w);
                if (at == At::close) arm();
                pc::fclose(w);
                ADD_FAILURE() << "no Halt";
            } catch (const pc::Halt&) {
            }
        }
        // Checked after the machine has ended. This holds for the close too: a halt there comes
        // before the new file takes the old one's place.
        EXPECT_EQ(slurp(d.file("F")), "old");
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 1);
    }
}

TEST(FilesOnTheRealDisk, WhatIsNoPlainFileOrFolderDoesNotOpen) {
    // Independent of permissions (the tests may run as root): a data folder
    // that is a path through a regular file, one that is missing, and names
    // that are a folder or a FIFO (which must not hang the program).
    TempDir d;
    std::ofstream(d.file("plain")) << "x";
    std::filesystem::create_directory(d.path / "BUDKEEPS.SAV");
    // An ordinary open of a FIFO for reading waits for a writer, and none ever comes here.
    ASSERT_EQ(mkfifo(d.file("BUDKEEPS.LST").c_str(), 0600), 0);
    // Only a missing folder reads as a missing file.
    const struct { std::string dir; const char* name; const char* mode; bool missing; } cases[] = {
        {d.file("plain"), "F", "wb", false}, {d.file("plain"), "F", "rb", false},
        {d.file("none"), "F", "wb", true}, {d.file("none"), "F", "rb", true},
        {d.path.string(), "BUDKEEPS.SAV", "rb", false}, {d.path.string(), "BUDKEEPS.LST", "rb", false},
        {d.path.string(), "BUDKEEPS.SAV", "wb", false}, {d.path.string(), "BUDKEEPS.LST", "wb", false},
    };
    for (const auto& c : cases) {
        // A fresh machine for each case, so its warnings start empty and the count below belongs
        // to this one open.
        Rig rig(in(c.dir));
        EXPECT_EQ(pc::fopen(c.name, c.mode), nullptr) << c.dir << " " << c.name << " " << c.mode;
        EXPECT_EQ(pc::errno_value() == ENOENT, c.missing) << c.dir << " " << c.name << " " << c.mode;
        // Writing is always worth a word; reading only when something is there.
        EXPECT_EQ(rig.host.warnings.size(), c.missing && *c.mode == 'r' ? 0u : 1u) << c.dir << " " << c.name;
    }
    // Nor does a folder open for writing, and it stays.
    Rig rig(in(d.path.string()));
    EXPECT_EQ(pc::fopen("BUDKEEPS.SAV", "wb"), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(d.path / "BUDKEEPS.SAV"));
    // The plain file, the folder and the FIFO: none of the refused writes left a temporary.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 3);
}

TEST_F(Files, AReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    put("F", "old");
    std::filesystem::permissions(dir.file("F"), std::filesystem::perms::owner_read);
    // Renaming over a file needs write permission on its folder only, not on the file, so the
    // refusal has to come from a check of the file itself.
    EXPECT_EQ(pc::fopen("F", "wb"), nullptr);
    EXPECT_EQ(slurp(dir.file("F")), "old");
}
