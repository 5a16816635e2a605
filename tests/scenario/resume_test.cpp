// The journal: a game ended from outside at any moment comes back to the
// pixel and the byte with --resume; one that cannot be resumed is set aside
// and a new game starts; a game the player quits leaves none.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "support/run.h"

using namespace testing_support;

namespace {

const std::string campaign = BUDKEEP_SOURCE_DIR "/tests/recordings/campaign.rec";

std::string journal(const TempDir& d) { return d.file("journal.keys"); }

// budkeep --headless in d, d its data folder, with no key script unless args give one.
RunResult run(const TempDir& d, const std::string& args) {
    const std::string cmd = "cd '" + d.path.string() + "' && env -u XDG_DATA_HOME HOME='" + d.file("home") +
                            "' '" BUDKEEP_EXE "' --headless --data-dir . " + args +
                            " >stdout.txt 2>stderr.txt </dev/null";
    const int rc = std::system(cmd.c_str());
    RunResult r;
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    r.out = slurp(d.file("stdout.txt"));
    r.err = slurp(d.file("stderr.txt"));
    return r;
}

// The moment of the last whole line: where a resume hands over.
double last_moment(const std::string& text) {
    double t = 0;
    std::istringstream in(text.substr(0, text.rfind('\n') + 1));
    for (std::string line; std::getline(in, line);)
        if (line.rfind("at ", 0) == 0) t = std::stod(line.substr(3));
    return t;
}

// The campaign played headless into d, killed (SIGKILL) after wait of wall time.
void play_and_kill(const TempDir& d, std::chrono::microseconds wait) {
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, 1);
        ::dup2(null, 2);
        const std::string dir = d.path.string();
        ::execl(BUDKEEP_EXE, BUDKEEP_EXE, "--headless", "--keys", campaign.c_str(), "--data-dir", dir.c_str(),
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    std::this_thread::sleep_for(wait);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

std::vector<std::string> set_aside(const TempDir& d) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(d.path))
        if (e.path().filename().string().rfind("journal.keys.set-aside-", 0) == 0) out.push_back(e.path().string());
    return out;
}

}  // namespace

TEST(Resume, AGameEndedAtAnyMomentComesBackToThePixelAndTheByte) {
    // How long the whole campaign takes here, so that the kills land all
    // over it (a sanitizer build is many times slower).
    TempDir probe;
    const auto t0 = std::chrono::steady_clock::now();
    ASSERT_EQ(run(probe, "--keys " + campaign).status, 0);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - t0);

    std::random_device seed;
    std::mt19937 rng(seed());
    std::uniform_int_distribution<long> when(0, whole.count());
    for (int i = 0; i < 12; ++i) {
        TempDir d;
        const long wait = when(rng);
        play_and_kill(d, std::chrono::microseconds(wait));
        std::string text = slurp(journal(d));
        if (text.find("\nat ") == std::string::npos) continue;  // killed before its first moment
        // Every other one also loses power mid-line: its last line torn.
        if (i % 2) {
            const std::size_t cut = text.size() - 1 - std::uniform_int_distribution<std::size_t>(0, 5)(rng);
            text.resize(cut);
            std::ofstream(journal(d), std::ios::binary | std::ios::trunc) << text;
        }
        const double t = last_moment(text);
        const std::string what = "killed after " + std::to_string(wait) + " us, resumed at " + std::to_string(t) + " s";

        auto resumed = run(d, "--resume --screenshot resumed.png");
        ASSERT_EQ(resumed.status, 0) << what << ": " << resumed.err;

        TempDir ref;
        char at[32];
        std::snprintf(at, sizeof at, "%.9f", t);
        auto straight = run(ref, "--keys " + campaign + " --screenshot straight.png --max-time " + at);
        ASSERT_EQ(straight.status, 0) << what << ": " << straight.err;
        EXPECT_EQ(slurp(d.file("resumed.png")), slurp(ref.file("straight.png"))) << what;
        for (const char* f : {"BUDKEEPS.SAV", "BUDKEEPS.LST"})
            EXPECT_EQ(slurp(d.file(f)), slurp(ref.file(f))) << what << ": " << f;
        // And again from the journal the resume went on writing.
        auto again = run(d, "--resume --screenshot again.png");
        ASSERT_EQ(again.status, 0) << what << ": " << again.err;
        EXPECT_EQ(slurp(d.file("again.png")), slurp(ref.file("straight.png"))) << what;
    }
}

TEST(Resume, AJournalThatCannotBeResumedIsSetAsideAndANewGameStarts) {
    // A journal to spoil: the intro and a battle, ended from outside.
    TempDir good;
    ASSERT_EQ(run_budkeep(good, "key space\nkey n\nat 20 end\n", "--seed 1 --time 12:00:00").status, 0);
    const std::string text = slurp(journal(good));
    ASSERT_NE(text.find("at 20 end"), std::string::npos);
    std::string other = text, diverging = text;
    other.replace(other.find("version "), other.find('\n', other.find("version ")) - other.find("version "),
                  "version 0.1");
    const std::size_t check = diverging.rfind(" check ");
    diverging[diverging.find(' ', check + 7) + 1] ^= 1;  // a hash digit
    const struct {
        const char* name;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"another version", other, "it was written by budkeep 0.1, this is "},
        {"cut inside its header", text.substr(0, text.find("video")), "it holds no whole header"},
        {"garbage", std::string("\x7f" "ELF\x02\x01\x01\n\x00\x00\x00\n", 12), "is not resumed"},
        {"a replay that goes another way", diverging, "it went another way on replay"},
    };
    for (const auto& c : cases) {
        TempDir d;
        std::ofstream(journal(d), std::ios::binary) << c.bytes;
        auto r = run(d, "--resume --seed 1 --max-time 30 --screenshot new.png");
        EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.why), std::string::npos) << c.name << ": " << r.err;
        // Kept, not removed; and the new game has a journal of its own.
        const auto aside = set_aside(d);
        ASSERT_EQ(aside.size(), 1u) << c.name;
        EXPECT_EQ(slurp(aside[0]), c.bytes) << c.name;
        EXPECT_TRUE(read_png(d.file("new.png")).ok) << c.name;
        // (Headless with no script, the new game runs to its first key wait.)
        EXPECT_GT(last_moment(slurp(journal(d))), 9) << c.name;
    }
    // None at all: one line, and a new game.
    TempDir none;
    auto r = run(none, "--resume --max-time 1");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("there is no game to resume in"), std::string::npos) << r.err;
}

TEST(Resume, OnlyAGameEndedFromOutsideLeavesAJournalAndOnlyOneProgramKeepsOne) {
    TempDir d;
    // Quit at the menu: nothing to bring back.
    ASSERT_EQ(run_budkeep(d, "key space\nkey q\n", "").status, 0);
    EXPECT_FALSE(std::filesystem::exists(journal(d)));
    // Another program holds the folder: this one neither writes a journal
    // nor resumes that program's game.
    ASSERT_EQ(run_budkeep(d, "key space\nat 3 end\n", "").status, 0);
    const std::string kept = slurp(journal(d));
    const int fd = ::open(d.path.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    auto second = run_budkeep(d, "key space\nat 2 end\n", "");
    EXPECT_NE(second.err.find("another budkeep is playing with"), std::string::npos) << second.err;
    auto resumed = run(d, "--resume --max-time 1");
    EXPECT_NE(resumed.err.find("no game is resumed"), std::string::npos) << resumed.err;
    ::close(fd);
    EXPECT_EQ(slurp(journal(d)), kept);
}
