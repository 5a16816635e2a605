// What a script or recording from someone else can make the program do:
// where its shots go, what of it reaches the terminal, how long it can keep
// a signal waiting; and outputs on standard output that stay whole.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <sstream>
#include <filesystem>
#include <fstream>
#include <thread>

#include "host/replay/playback.h"
#include "host/say.h"
#include "host/replay/script.h"
#include "support/rig.h"
#include "support/run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

const char* const fixed = "--seed 1 --time 12:00:00";

bool is_png(const std::string& file) { return slurp(file).rfind("\x89PNG\r\n\x1a\n", 0) == 0; }

}  // namespace

TEST(Untrusted, AShotWritesOnlyAPictureIntoTheShotsFolder) {
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> before;  // what lies in shots/ already
        int status;
        bool written;  // shots/s.png is a new picture
    };
    const std::string png_head = "\x89PNG\r\n\x1a\nold";
    const Case cases[] = {
        {"a new name", [](const TempDir&) {}, 0, true},
        {"an older picture", [&](const TempDir& d) { std::ofstream(d.file("shots/s.png")) << png_head; }, 0, true},
        {"another file", [](const TempDir& d) { std::ofstream(d.file("shots/s.png")) << "precious"; }, 1, false},
        {"an empty file", [](const TempDir& d) { std::ofstream(d.file("shots/s.png")); }, 1, false},
        {"a link to a picture",
         [&](const TempDir& d) {
             std::ofstream(d.file("elsewhere.png")) << png_head;
             fs::create_symlink(d.file("elsewhere.png"), d.file("shots/s.png"));
         },
         1, false},
        {"a folder", [](const TempDir& d) { fs::create_directory(d.file("shots/s.png")); }, 1, false},
    };
    for (const auto& c : cases) {
        TempDir d;
        fs::create_directory(d.file("shots"));
        c.before(d);
        const std::string before = fs::is_regular_file(d.file("shots/s.png")) ? slurp(d.file("shots/s.png")) : "";
        auto r = run_budkeep(d, "shot s.png\nkey q\n", std::string(fixed) + " --shots shots");
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        if (c.written) {
            EXPECT_TRUE(is_png(d.file("shots/s.png"))) << c.what;
            EXPECT_NE(slurp(d.file("shots/s.png")), before) << c.what;
        } else {
            EXPECT_NE(r.err.find("shots/s.png: refused"), std::string::npos) << c.what << ": " << r.err;
            if (fs::is_regular_file(d.file("shots/s.png"))) {
                EXPECT_EQ(slurp(d.file("shots/s.png")), before) << c.what;
            }
            if (fs::exists(d.file("elsewhere.png"))) {
                EXPECT_EQ(slurp(d.file("elsewhere.png")), png_head);
            }
        }
        EXPECT_FALSE(fs::exists(d.file("s.png"))) << "nothing in the current folder: " << c.what;
    }

    // Without --shots, the current folder.
    TempDir d;
    auto r = run_budkeep(d, "shot s.png\nkey q\n", fixed);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(is_png(d.file("s.png")));
}

TEST(Untrusted, TextFromAFileReachesTheTerminalEscaped) {
    struct Case {
        std::string_view in, out;
    };
    const Case cases[] = {
        {"plain words: 1.5 s", "plain words: 1.5 s"},
        {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
        {"red \x1b[31m", "red \\x1b[31m"},
        {"tab\tnewline\ncr\r del\x7f", "tab\\x09newline\\x0acr\\x0d del\\x7f"},
        {"caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},        // UTF-8 stays
        {"csi \xc2\x9b" "31m", "csi \\xc2\\x9b31m"},                       // C1 control as UTF-8
        {"lone \x9b and \xff", "lone \\x9b and \\xff"},                    // no UTF-8
        {"cut \xe2\x82", "cut \\xe2\\x82"},                                // a sequence cut short
        {"overlong \xc0\xaf", "overlong \\xc0\\xaf"},
        {std::string_view("nul \0", 5), "nul \\x00"},
    };
    for (const auto& c : cases) EXPECT_EQ(host::printable(c.in), c.out) << c.in;

    // The whole way: a malformed line as the program reports it.
    TempDir d;
    auto r = run_budkeep(d, "key \x1b]0;pwned\x07\n", fixed);
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown key '\\x1b]0;pwned\\x07'"), std::string::npos) << r.err;
    for (char ch : r.err) EXPECT_TRUE(ch == '\n' || (ch >= 0x20 && ch < 0x7f)) << r.err;
}

TEST(Untrusted, AnOutputOnStandardOutputIsAllThereIs) {
    TempDir d;
    // The menu's Q: the farewell is printed as the run ends.
    const std::string script = "key space\nkey q\n";
    auto file = run_budkeep(d, script, std::string(fixed) + " --screenshot file.png --wav file.wav");
    ASSERT_EQ(file.status, 0) << file.err;
    EXPECT_EQ(file.out, "Have a stoney day...") << "a file keeps the DOS program's own text";
    for (const char* option : {"--screenshot", "--wav"}) {
        auto r = run_budkeep(d, script, std::string(fixed) + " " + option + " -");
        ASSERT_EQ(r.status, 0) << option << ": " << r.err;
        EXPECT_EQ(r.out, slurp(d.file(std::string("file.") + (option[2] == 's' ? "png" : "wav")))) << option;
        EXPECT_NE(r.err.find("Have a stoney day..."), std::string::npos) << option << ": " << r.err;
    }
    // On a pipe (a terminal too) the farewell ends its line.
    std::ofstream(d.file("q.txt")) << script;
    const std::string cmd = "cd '" + d.path.string() + "' && '" BUDKEEP_EXE "' --headless --data-dir . --keys q.txt " +
                            fixed + " 2>/dev/null | cat >piped.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(slurp(d.file("piped.txt")), "Have a stoney day...\n");
}

TEST(Untrusted, ASignalIsAnsweredBetweenAnyTwoLines) {
    // A signal while a long script is still being read, and while a run of
    // lines that share one moment goes on: each ends the run as a signal
    // does, with status 0 and the screenshot written.
    TempDir d;
    const std::string line = "at 3 mouse 0 0\n";
    // The script comes through a FIFO, so the signal surely finds the
    // program still reading it, however slowly this build starts.
    ASSERT_EQ(::mkfifo(d.file("big.txt").c_str(), 0600), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(d.path.c_str()) != 0) _exit(127);
        std::freopen("stderr.txt", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        execl(BUDKEEP_EXE, BUDKEEP_EXE, "--headless", "--data-dir", ".", "--keys", "big.txt", "--seed", "1",
              "--screenshot", "end.png", static_cast<char*>(nullptr));
        _exit(127);
    }
    // A program killed meanwhile must fail the test, not end it.
    auto* const pipe_was = std::signal(SIGPIPE, SIG_IGN);
    {
        // Opens once the program opens the FIFO to read its script.
        std::ofstream script(d.file("big.txt"));
        for (int i = 0; i < 1000; ++i) script << line;
        script.flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        kill(pid, SIGTERM);
        for (int i = 0; i < 100'000 && script; ++i) script << line;
    }
    std::signal(SIGPIPE, pipe_was);
    int rc = 0;
    ASSERT_EQ(waitpid(pid, &rc, 0), pid);
    const std::string err = slurp(d.file("stderr.txt"));
    ASSERT_TRUE(WIFEXITED(rc)) << "killed by signal " << (WIFSIGNALED(rc) ? WTERMSIG(rc) : 0) << ": " << err;
    EXPECT_EQ(WEXITSTATUS(rc), 0) << err;
    EXPECT_NE(err.find("stopped by signal 15"), std::string::npos) << err;
    EXPECT_TRUE(read_png(d.file("end.png")).ok);

    // Among the lines, the player's hook is asked before each one.
    std::string why;
    std::string text;
    for (int i = 0; i < 1000; ++i) text += line;
    std::istringstream in(text);
    auto events = host::parse_script(in, why);
    ASSERT_TRUE(events) << why;
    Rig rig;
    rig.m.wait_until(3'000'000'000);
    host::ScriptPlayer player(std::move(*events), "big.txt");
    int asked = 0, fired = 0;
    player.before_line = [&](pc::Machine&) {
        if (++asked == 10) throw pc::Halt{0};
    };
    player.on_fire = [&](pc::Machine&) { ++fired; };
    EXPECT_THROW(player.run_due(rig.m), pc::Halt);
    EXPECT_EQ(fired, 9);
}

TEST(Untrusted, ChecksAtOneMomentHashTheScreenOnce) {
    // The same check a hundred thousand times at one moment is one check;
    // a different one among them still stops the replay.
    TempDir d;
    auto rec = run_budkeep(d, "key space\nat 12 key q\n", std::string(fixed) + " --record r.rec");
    ASSERT_EQ(rec.status, 0) << rec.err;
    std::istringstream lines(slurp(d.file("r.rec")));
    std::string header, line, check;
    while (std::getline(lines, line)) {
        if (line.rfind("at 3 check ", 0) == 0) check = line;
        if (check.empty()) header += line + "\n";
    }
    ASSERT_FALSE(check.empty());
    std::string many = header;
    for (int i = 0; i < 100'000; ++i) many += check + "\n";
    std::ofstream(d.file("many.rec")) << many << "at 4 end\n";
    auto r = run_budkeep(d, "", std::string("--keys many.rec"));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("the script ends at 4"), std::string::npos) << r.err;

    std::string other = check;
    other[other.size() - 1] = other.back() == '0' ? '1' : '0';
    std::ofstream(d.file("other.rec")) << header << check << "\n" << check << "\n" << other << "\nat 4 end\n";
    r = run_budkeep(d, "", "--keys other.rec");
    EXPECT_EQ(r.status, host::diverged_status) << r.err;
    EXPECT_NE(r.err.find("line " + std::to_string(std::count(header.begin(), header.end(), '\n') + 3)),
              std::string::npos)
        << r.err;
}
