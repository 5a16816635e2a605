// However a run ends (a signal, --max-time in the middle of any call, a
// program that stalls beyond its script), it ends cleanly: status 0 (or the
// stall's own status), its outputs written, no temporary file left.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "host/headless/headless.h"
#include "support/run.h"

using namespace testing_support;

namespace {

// A whole game: intro, a level, harvest, shop, save, the list, a continue.
const char* const whole_game =
    "key space\nkey n\n"
    "key x\nkey s a q\nkey y\n"
    "at 95 key q\nkey B o b enter\nkey x\n"
    "key l\nafter 8 key q\nkey enter\nkey x\n"
    "key i\nafter 60 key x\nkey y\nkey c\nkey x\nkey q\n";

// What a run may leave in its folder: the script, its output, the two game
// files, the screenshot asked for and the journal of a run ended from outside.
std::vector<std::string> strays(const TempDir& dir) {
    static const std::set<std::string> expected = {"keys.txt", "stdout.txt", "stderr.txt", "end.png",
                                                   "BUDKEEPS.SAV", "BUDKEEPS.LST", "journal.keys"};
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir.path))
        if (!expected.count(e.path().filename().string())) out.push_back(e.path().filename().string());
    return out;
}

}  // namespace

TEST(RunEnd, MaxTimeAtManyMomentsOfAWholeGame) {
    TempDir dir;
    auto whole = run_budkeep(dir, whole_game, "--seed 22 --time 12:00:00");
    ASSERT_EQ(whole.status, 0) << whole.err;
    ASSERT_EQ(whole.out, "Have a stoney day...");
    const std::string list = slurp(dir.file("BUDKEEPS.LST"));

    // Moments spread over the intro, the battle, the harvest and shop, the
    // save, the list, the story and the credits; odd fractions land inside
    // drawing calls, delays and file writes alike.
    for (double t = 0.37; t < 190; t += 4.93) {
        TempDir d;
        std::filesystem::copy_file(dir.file("BUDKEEPS.LST"), d.file("BUDKEEPS.LST"));
        const std::string args = "--seed 22 --time 12:00:00 --screenshot end.png --max-time " + std::to_string(t);
        auto r = run_budkeep(d, whole_game, args);
        EXPECT_EQ(r.status, 0) << "at " << t << ": " << r.err;
        EXPECT_TRUE(read_png(d.file("end.png")).ok) << "at " << t;
        EXPECT_EQ(strays(d), std::vector<std::string>{}) << "at " << t;
        // The list is replaced whole or not at all.
        EXPECT_EQ(slurp(d.file("BUDKEEPS.LST")).size(), 240u) << "at " << t;
    }
}

TEST(RunEnd, AStalledProgramEndsWithItsOwnStatus) {
    TempDir dir;
    struct Case { const char* script; int status; const char* err; };
    const Case cases[] = {
        // The story's banner polls the keyboard and never reads it.
        {"key space\nkey i\n", host::stalled_status, "polling the keyboard"},
        // A key line that the banner never asks for changes nothing.
        {"key space\nkey i\nkey x\n", host::stalled_status, "without waiting for a key"},
        // A timed line still reaches it.
        {"key space\nkey i\nat 900 key x\nkey y\nkey q\n", 0, "Have a stoney day..."},
    };
    for (const auto& c : cases) {
        auto r = run_budkeep(dir, c.script, "--seed 1 --time 12:00:00");
        EXPECT_EQ(r.status, c.status) << c.script << r.err;
        EXPECT_NE((c.status ? r.err : r.out).find(c.err), std::string::npos) << r.err;
    }
}

TEST(RunEnd, SignalsEndTheRunLikeClosingTheWindow) {
    for (int sig : {SIGTERM, SIGINT}) {
        TempDir dir;
        // A key held at the menu for an hour: its repeats redraw the menu
        // ten times a second, some seconds of work headless, so the signal
        // finds the run still going.
        std::ofstream(dir.file("keys.txt")) << "key space\ndown space\nat 3600 up\n";
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (chdir(dir.path.c_str()) != 0) _exit(127);
            std::freopen("stderr.txt", "w", stderr);
            std::freopen("/dev/null", "w", stdout);
            execl(BUDKEEP_EXE, BUDKEEP_EXE, "--headless", "--data-dir", ".", "--keys", "keys.txt", "--seed", "1",
                  "--screenshot", "end.png", "--max-time", "3600", static_cast<char*>(nullptr));
            _exit(127);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        kill(pid, sig);
        int rc = 0;
        ASSERT_EQ(waitpid(pid, &rc, 0), pid);
        const std::string err = slurp(dir.file("stderr.txt"));
        ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << (WIFSIGNALED(rc) ? WTERMSIG(rc) : 0) << ": " << err;
        EXPECT_EQ(WEXITSTATUS(rc), 0) << err;
        EXPECT_NE(err.find("stopped by signal " + std::to_string(sig)), std::string::npos) << err;
        EXPECT_TRUE(read_png(dir.file("end.png")).ok);
    }
}
