// The settings file as the program meets it: found where the XDG rules put
// it or by --config, its bad lines told while the rest applies.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/run.h"

using namespace testing_support;
namespace fs = std::filesystem;

// Runs the built program headless against settings files written into temporary folders, and
// judges it by its exit status, its two output streams and the files it leaves behind. One test
// follows a single file through three places where it can be found, one mixes good lines with bad,
// and one gives the same saved journal to three values of resume. Every case works in its own
// TempDir, so nothing written for one can reach the next.
TEST(Config, PrintConfigTellsEachSettingAndItsSource) {
    struct Case {
        const char* what;
        const char* env;   // before the program, with the time limit
        const char* args;  // after --headless --keys keys.txt
        std::string conf;  // the path that gets the file, relative to the folder
    };
    const Case cases[] = {
        {"--config", "", "--config my.conf", "my.conf"},
        {"XDG_CONFIG_HOME", "XDG_CONFIG_HOME=$PWD/xdg", "", "xdg/budkeep/budkeep.conf"},
        {"the home folder", "", "", "home/.config/budkeep/budkeep.conf"},
    };
    for (const auto& c : cases) {
        TempDir d;
        fs::create_directories(fs::path(d.file(c.conf)).parent_path());
        std::ofstream(d.file(c.conf)) << "# mine\nvolume = 30\nscale = 99\nbind = space kp5\nmute = on\n";
        auto r = run_budkeep_env(d, "", std::string(c.args) + " --mute --print-config",
                                 std::string(c.env) + " timeout 60");
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.err;
        // A file named by --config is reported as it was typed, one found by search under its full
        // path. The first letter tells the cases apart, so another path starting with "m" would be
        // taken for the --config case.
        const std::string where = c.conf[0] == 'm' ? "my.conf" : d.file(c.conf);
        EXPECT_NE(r.out.find("volume = 30  # file " + where + ":2\n"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find("scale = auto  # default\n"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find("mute = on  # option\n"), std::string::npos) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find("bind = space kp5  # file " + where + ":4\n"), std::string::npos) << c.what;
        EXPECT_NE(r.out.find("fullscreen = off  # default\n"), std::string::npos) << c.what;
        EXPECT_NE(r.err.find("budkeep: " + where + ":3: scale is 1 to 16"), std::string::npos) << c.what << ": " << r.err;
    }
}

TEST(Config, AFileWithBadLinesStillStartsTheGameWithTheRest) {
    TempDir d;
    fs::create_directory(d.file("shots"));
    std::ofstream(d.file("c.conf"), std::ios::binary)
        << "screenshot-dir = shots\nwhat = ever\n\x1b]0;title\x07\nvolume = 300\n";
    auto r = run_budkeep_env(d, "shot s.png\nkey q\n", "--data-dir . --seed 1 --time 12:00:00 --config c.conf",
                             "timeout 60");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(d.file("shots/s.png"))) << "screenshot-dir applies: " << r.err;
    for (const char* told : {"c.conf:2: unknown setting", "c.conf:3: not text", "c.conf:4: volume is 0 to 100"})
        EXPECT_NE(r.err.find(told), std::string::npos) << told << ": " << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << "no escape reaches the terminal";
}

TEST(Config, ResumeSaysOrResumesAGameLeft) {
    TempDir left;
    ASSERT_EQ(run_budkeep(left, "key space\nkey n\nat 20 end\n", "--seed 1 --time 12:00:00").status, 0);
    const std::string journal = slurp(left.file("journal.keys"));
    ASSERT_FALSE(journal.empty());
    struct Case {
        const char* mode;
        bool told, resumed;
    };
    const Case cases[] = {{"ask", true, false}, {"never", false, false}, {"always", false, true}};
    for (const auto& c : cases) {
        TempDir d;
        std::ofstream(d.file("journal.keys"), std::ios::binary) << journal;
        std::ofstream(d.file("c.conf")) << "resume = " << c.mode << "\n";
        // No script: past the journal nobody presses a key.
        const std::string cmd = "cd '" + d.path.string() + "' && env -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME='" +
                                d.file("home") + "' timeout 60 '" BUDKEEP_EXE
                                "' --headless --data-dir . --config c.conf --max-time 25 "
                                ">stdout.txt 2>stderr.txt </dev/null";
        // timeout exits with 124 when it has to stop the program, so a hang at the menu fails the
        // status check below.
        const int rc = std::system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc)) << c.mode;
        EXPECT_EQ(WEXITSTATUS(rc), 0) << c.mode;
        const std::string err = slurp(d.file("stderr.txt"));
        EXPECT_EQ(err.find("--resume brings it back") != std::string::npos, c.told) << c.mode << ": " << err;
        // Resumed, the battle of the journal goes on to the time limit; not, the menu waits for a key.
        EXPECT_EQ(err.find("the script ends at 20") != std::string::npos, c.resumed) << c.mode << ": " << err;
    }
}
