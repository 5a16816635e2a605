#include "shell/platform/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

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

std::set<std::string> listing(const TempDir& d) {
    std::set<std::string> names;
    for (auto& e : std::filesystem::directory_iterator(d.path)) names.insert(e.path().filename().string());
    return names;
}

struct Files : ::testing::Test {
    TempDir dir;
    Rig rig{in(dir.path.string())};
    void TearDown() override { pc::disk_faults() = {}; }
    void put(const std::string& name, const std::string& bytes) { std::ofstream(dir.file(name), std::ios::binary) << bytes; }
};

}  // namespace

TEST_F(Files, RefusesAnythingButABareNameAndTheTwoModes) {
    put("x", "old");
    std::filesystem::create_directory(dir.path / "sub");
    const struct { const char* name; const char* mode; } cases[] = {
        {"", "rb"}, {".", "rb"}, {"..", "wb"}, {"sub/x", "wb"}, {"../x", "rb"},
        {"/etc/passwd", "rb"}, {"x", "r"}, {"x", "w"}, {"x", "ab"}, {"x", "r+b"}, {"x", ""},
    };
    for (auto c : cases) EXPECT_EQ(pc::fopen(c.name, c.mode), nullptr) << c.name << " " << c.mode;
    EXPECT_EQ(listing(dir), (std::set<std::string>{"x", "sub"}));
    EXPECT_EQ(slurp(dir.file("x")), "old");
}

TEST_F(Files, TransfersCountCompleteItemsAndCostVirtualTime) {
    const std::uint64_t t0 = rig.m.now_ns();
    pc::FILE* w = pc::fopen("F", "wb");
    ASSERT_NE(w, nullptr);
    EXPECT_GE(rig.m.now_ns() - t0, rig.m.costs().file_open);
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
    EXPECT_EQ(pc::fclose(w), 0);
    EXPECT_EQ(slurp(dir.file("F")), "new");
    EXPECT_EQ(listing(dir), std::set<std::string>{"F"});
}

TEST_F(Files, AFailedWriteKeepsTheOldFileAndLeavesNothingBehind) {
    // Each case: the disk's state, then two writes of 20 bytes and what they report.
    const struct { const char* what; pc::DiskFaults faults; bool opens; std::size_t first, second; } cases[] = {
        {"write-protected", {.write_protected = true}, false, 0, 0},
        {"full at once", {.space = 0}, true, 0, 0},
        {"full within the first item", {.space = 10}, true, 0, 0},
        {"full within the second item", {.space = 30}, true, 1, 0},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.what);
        put("F", "old contents");
        pc::disk_faults() = c.faults;
        pc::FILE* w = pc::fopen("F", "wb");
        ASSERT_EQ(w != nullptr, c.opens);
        if (w) {
            EXPECT_EQ(pc::fwrite("01234567890123456789", 20, 1, w), c.first);
            EXPECT_EQ(pc::fwrite("01234567890123456789", 20, 1, w), c.second);
            EXPECT_EQ(pc::fclose(w), EOF);
        }
        EXPECT_EQ(slurp(dir.file("F")), "old contents");
        EXPECT_EQ(listing(dir), std::set<std::string>{"F"});
        pc::disk_faults() = {};
    }
}

TEST(FilesOnTheRealDisk, WhatIsNoPlainFileOrFolderDoesNotOpen) {
    // Independent of permissions (the tests may run as root): a data folder
    // that is a path through a regular file, one that is missing, and names
    // that are a folder or a FIFO (which must not hang the program).
    TempDir d;
    std::ofstream(d.file("plain")) << "x";
    std::filesystem::create_directory(d.path / "BUDKEEPS.SAV");
    ASSERT_EQ(mkfifo(d.file("BUDKEEPS.LST").c_str(), 0600), 0);
    const struct { std::string dir; const char* name; const char* mode; } cases[] = {
        {d.file("plain"), "F", "wb"}, {d.file("plain"), "F", "rb"}, {d.file("none"), "F", "wb"},
        {d.path.string(), "BUDKEEPS.SAV", "rb"}, {d.path.string(), "BUDKEEPS.LST", "rb"},
        {d.path.string(), "BUDKEEPS.SAV", "wb"}, {d.path.string(), "BUDKEEPS.LST", "wb"},
    };
    for (const auto& c : cases) {
        Rig rig(in(c.dir));
        EXPECT_EQ(pc::fopen(c.name, c.mode), nullptr) << c.dir << " " << c.name << " " << c.mode;
    }
    // Nor does a folder open for writing, and it stays.
    Rig rig(in(d.path.string()));
    EXPECT_EQ(pc::fopen("BUDKEEPS.SAV", "wb"), nullptr);
    EXPECT_TRUE(std::filesystem::is_directory(d.path / "BUDKEEPS.SAV"));
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path), {}), 3);
}

TEST_F(Files, AReadOnlyFileIsNotReplaced) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
    put("F", "old");
    std::filesystem::permissions(dir.file("F"), std::filesystem::perms::owner_read);
    EXPECT_EQ(pc::fopen("F", "wb"), nullptr);
    EXPECT_EQ(slurp(dir.file("F")), "old");
}
