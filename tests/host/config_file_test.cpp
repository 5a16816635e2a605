// The settings file: what it applies, what it refuses, and that writing a
// setting back changes that one value and nothing else.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "host/config_file.h"
#include "support/run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// What one load leaves behind: the options after the file was applied, and one message for each
// thing it could not take.
struct Loaded {
    host::Options o;
    std::vector<std::string> problems;
};

// The options come in by value, so a test can start from defaults or from a parsed command line
// and see what the file changes. The ConfigFile is gone on return; tests that write back keep
// their own.
Loaded load(const std::string& path, host::Options o = {}) {
    Loaded l{std::move(o), {}};
    host::ConfigFile(path).load(l.o, l.problems);
    return l;
}

// The temporary stream closes at the end of the statement, so the text is on disk before the next
// call reads it.
void put(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Directory order is unspecified, hence the sort. Comparing the whole listing shows up any
// temporary file left beside the settings.
std::vector<std::string> files_in(const TempDir& d) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(d.path)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(ConfigFile, DefaultPathFollowsTheXdgRules) {
    EXPECT_EQ(host::default_config_path("/x/conf", "/home/a"), "/x/conf/budkeep/budkeep.conf");
    EXPECT_EQ(host::default_config_path("relative", "/home/a"), "/home/a/.config/budkeep/budkeep.conf");
    EXPECT_EQ(host::default_config_path("", "/home/a/"), "/home/a/.config/budkeep/budkeep.conf");
    EXPECT_EQ(host::default_config_path(nullptr, "/"), "/.config/budkeep/budkeep.conf");
}

TEST(ConfigFile, GoodLinesApply) {
    TempDir d;
    put(d.file("c"),
        "# a comment\n\n  scale = 3\nfullscreen=on\nfilter = sharp\r\nvolume = 0\nmute = on\nmouse = off\n"
        "video = ega\nspeed = 250\ndata-dir = /data\nscreenshot-dir = shots\nresume = always\nkeys = laptop\n"
        "bind = space kp5\nbind = a\tleft\n\tvolume = 40\nbind = pad_west  b\n");
    auto l = load(d.file("c"));
    // The streamed part is evaluated only when the check fails, and then there is a first problem
    // to show.
    EXPECT_TRUE(l.problems.empty()) << l.problems[0];
    EXPECT_EQ(l.o.scale, 3);
    EXPECT_TRUE(l.o.fullscreen);
    EXPECT_TRUE(l.o.filter_sharp);
    EXPECT_EQ(l.o.volume, 40) << "the last line wins";
    EXPECT_TRUE(l.o.mute);
    EXPECT_FALSE(l.o.mouse);
    EXPECT_EQ(l.o.video, pc::Video::ega);
    EXPECT_EQ(l.o.speed_percent, 250);
    EXPECT_EQ(l.o.data_dir, "/data");
    EXPECT_TRUE(l.o.data_dir_given);
    EXPECT_EQ(l.o.shots_dir, "shots");
    EXPECT_EQ(l.o.resume_mode, "always");
    EXPECT_FALSE(l.o.resume) << "only a journal left makes it resume";
    EXPECT_EQ(l.o.keys_preset, "laptop");
    const std::vector<std::pair<std::string, std::string>> binds = {
        {"space", "kp5"}, {"a", "left"}, {"pad_west", "b"}};
    // Unlike volume, where a later line replaces an earlier one, bind lines add up in file order.
    EXPECT_EQ(l.o.bindings, binds);
    EXPECT_EQ(l.o.origin["volume"], "file " + d.file("c") + ":17");
    // Origins of bindings run parallel to the bindings: index 1 is the a left pair.
    EXPECT_EQ(l.o.binding_origins.at(1), "file " + d.file("c") + ":16");
    const std::string printed = host::print_config(l.o, "/d");
    EXPECT_NE(printed.find("bind = a left  # file " + d.file("c") + ":16\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("bind = pad_west b  # file " + d.file("c") + ":18\n"), std::string::npos) << printed;
}

// The numeric rows sit just outside the ranges, such as 0 and 17 for a scale of 1 to 16, and 2x
// shows that trailing characters spoil a number.
TEST(ConfigFile, EachBadLineIsNamedAndSkipped) {
    struct Case {
        const char* line;
        const char* told;
    };
    const Case cases[] = {
        {"colour = red", "unknown setting 'colour'"},
        {"scale = 17", "scale is 1 to 16"},
        {"scale = 0", "scale is 1 to 16"},
        {"scale = 2x", "scale is 1 to 16"},
        {"volume = -1", "volume is 0 to 100"},
        {"volume = 101", "volume is 0 to 100"},
        {"speed = 10001", "speed is 1 to 10000"},
        {"fullscreen = yes", "fullscreen is on or off"},
        {"filter = smooth", "filter is whole or sharp"},
        {"video = cga", "video is vga"},
        {"resume = maybe", "resume is ask, never or always"},
        {"keys = dvorak", "keys is default or laptop"},
        {"bind = space", "bind is a host key and a PC key"},
        {"bind = a b c", "bind is a host key and a PC key"},
        {"bind = nosuchkey kp5", "'nosuchkey' names no host key"},
        {"bind = space nosuchkey", "bind space nosuchkey: "},
        {"bind = pad_north kp5", "'pad_north' names no controller button"},
        {"bind = pad_west nosuchkey", "'nosuchkey' names no PC key"},
        {"data-dir =", "data-dir is a folder"},
        {"just words", "not a 'name = value' line"},
        {"mute = on\x1b[2J", "not text"},
        {"mute = \xff\xfe", "not text"},
    };
    for (const auto& c : cases) {
        TempDir d;
        put(d.file("c"), std::string("scale = 5\n") + c.line + "\nmute = on\n");
        auto l = load(d.file("c"));
        // Stops the test here because the next checks index the first problem.
        ASSERT_EQ(l.problems.size(), 1u) << c.line;
        EXPECT_EQ(l.problems[0].rfind(d.file("c") + ":2: ", 0), 0u) << l.problems[0];
        EXPECT_NE(l.problems[0].find(c.told), std::string::npos) << l.problems[0];
        EXPECT_EQ(l.problems[0].find('\n'), std::string::npos);
        EXPECT_EQ(l.o.scale, 5) << "the lines around it apply: " << c.line;
        EXPECT_TRUE(l.o.mute) << c.line;
    }
}

TEST(ConfigFile, TheCommandLineWins) {
    TempDir d;
    put(d.file("c"), "scale = 3\nvolume = 10\nfilter = sharp\nmute = on\nvideo = ega\n");
    // The count passed below is 9, the length of this array, and has to change with it.
    const char* argv[] = {"budkeep", "--scale", "7", "--volume", "90", "--filter", "whole", "--video", "vga200"};
    std::string error;
    auto o = host::parse_options(9, const_cast<char**>(argv), error);
    ASSERT_TRUE(o) << error;
    auto l = load(d.file("c"), *o);
    EXPECT_EQ(l.o.scale, 7);
    EXPECT_EQ(l.o.volume, 90);
    // The option whole leaves filter_sharp false, and that must still beat the file's sharp: a
    // given option counts as given whatever its value.
    EXPECT_FALSE(l.o.filter_sharp);
    EXPECT_EQ(l.o.video, pc::Video::vga200);
    EXPECT_TRUE(l.o.mute) << "what the command line does not give comes from the file";
    const std::string printed = host::print_config(l.o, "/d");
    EXPECT_NE(printed.find("scale = 7  # option\n"), std::string::npos) << printed;
    EXPECT_NE(printed.find("mute = on  # file " + d.file("c") + ":4\n"), std::string::npos) << printed;
    // The folder passed to print_config is what it shows for data-dir when neither an option nor
    // the file set one.
    EXPECT_NE(printed.find("data-dir = /d  # default\n"), std::string::npos) << printed;
}

// Traces four writes over one file. The indent before fullscreen and the carriage return after
// scale survive. Of the two volume lines the last changes, from 30 to 55, since that is the one a
// load obeys; the 20 stays. mute has no line yet and is added at the end.
TEST(ConfigFile, WritingBackChangesOnlyThatValue) {
    TempDir d;
    const std::string before =
        "# my settings\n\n  fullscreen = off\nfuture-thing = 7\n# the end\nvolume = 20\nscale = 2\r\nvolume = 30\n";
    put(d.file("c"), before);
    host::ConfigFile f(d.file("c"));
    host::Options o;
    std::vector<std::string> problems;
    f.load(o, problems);
    // An unknown name is reported but does not block writing, unlike the unreadable lines tested
    // further down.
    ASSERT_EQ(problems.size(), 1u) << "the unknown setting is told, and kept";
    std::string error;
    ASSERT_TRUE(f.set("fullscreen", "on", error)) << error;
    ASSERT_TRUE(f.set("volume", "55", error)) << error;
    ASSERT_TRUE(f.set("scale", "4", error)) << error;
    ASSERT_TRUE(f.set("mute", "on", error)) << error;
    EXPECT_EQ(slurp(d.file("c")),
              "# my settings\n\n  fullscreen = on\nfuture-thing = 7\n# the end\nvolume = 20\nscale = 4\r\nvolume = 55\n"
              "mute = on\n");
    EXPECT_EQ(files_in(d), std::vector<std::string>{"c"}) << "no temporary left";

    // A value out of range and an unknown name are refused by set itself, and the earlier 55 is
    // still in the file.
    EXPECT_FALSE(f.set("volume", "101", error));
    EXPECT_FALSE(f.set("colour", "red", error));
    EXPECT_NE(slurp(d.file("c")).find("volume = 55\n"), std::string::npos);
}

TEST(ConfigFile, WritingMakesTheFileAndItsFolder) {
    TempDir d;
    // No load comes first, and neither folder exists yet.
    host::ConfigFile f(d.file("a/b/budkeep.conf"));
    std::string error;
    ASSERT_TRUE(f.set("fullscreen", "on", error)) << error;
    EXPECT_EQ(slurp(d.file("a/b/budkeep.conf")), "fullscreen = on\n");
    auto l = load(d.file("a/b/budkeep.conf"));
    EXPECT_TRUE(l.o.fullscreen);
    EXPECT_EQ(std::distance(fs::directory_iterator(d.file("a/b")), fs::directory_iterator()), 1);
}

TEST(ConfigFile, AFileWithALineItCannotReadIsNeverRewritten) {
    // Without a newline inside, this makes a single line of over a million characters.
    const std::string big_tail(1 << 20, 'x');
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"a bad value", "# c\nvolume = loud\nmute = on\n"},
        {"no name = value", "fullscreen\n"},
        {"binary junk", std::string("mute = on\n\x7f" "ELF\x02\x01\x01\0\0\0\n", 20)},
        {"a line too long", "mute = on\n# " + std::string(2000, 'y') + "\n"},
        {"a 1 MB file", "mute = on\n# " + big_tail + "\n"},
    };
    // The binary row gives its length, 20, because a string built from the bare literal would end
    // at the first NUL. The 20 bytes are the 10 of the mute line, the 7 after it and three NULs.
    for (const auto& c : cases) {
        TempDir d;
        put(d.file("c"), c.text);
        host::ConfigFile f(d.file("c"));
        host::Options o;
        std::vector<std::string> problems;
        f.load(o, problems);
        EXPECT_FALSE(problems.empty()) << c.what;
        for (const auto& p : problems) EXPECT_EQ(p.find('\n'), std::string::npos) << c.what;
        std::string error;
        EXPECT_FALSE(f.set("fullscreen", "on", error)) << c.what;
        EXPECT_NE(error.find("left as it is"), std::string::npos) << c.what << ": " << error;
        // error still holds the first refusal's text, so the second call has to clear it as well
        // as fail.
        EXPECT_FALSE(f.set("volume", "5", error)) << c.what;
        EXPECT_EQ(error, "") << "told once: " << c.what;
        EXPECT_EQ(slurp(d.file("c")), c.text) << c.what;
        EXPECT_EQ(files_in(d), std::vector<std::string>{"c"}) << c.what;
    }
}

// mute stands in the first bytes and fullscreen after more than 1 MB of comment lines, so one is
// read and the other is not. The cut itself is the single problem told.
TEST(ConfigFile, ABigFileIsReadUpToTheLimit) {
    TempDir d;
    std::string text = "mute = on\n";
    while (text.size() < 1 << 20) text += "# filler filler filler filler filler filler\n";
    text += "fullscreen = on\n";
    put(d.file("c"), text);
    auto l = load(d.file("c"));
    EXPECT_TRUE(l.o.mute);
    EXPECT_FALSE(l.o.fullscreen) << "past the limit nothing is read";
    ASSERT_EQ(l.problems.size(), 1u);
    EXPECT_NE(l.problems[0].find("over 64 KB"), std::string::npos) << l.problems[0];
}

// A missing file is no problem to report, and no printed setting claims a file as its origin.
TEST(ConfigFile, AMissingFileIsAnEmptyOne) {
    TempDir d;
    auto l = load(d.file("none"));
    EXPECT_TRUE(l.problems.empty());
    EXPECT_EQ(host::print_config(l.o, "/d").find("# file"), std::string::npos);
}
