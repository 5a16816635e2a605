// The program as a player meets it: start-up report, intro, menu, quit.
#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "support/run.h"

using namespace testing_support;

namespace {

const char* const fixed = "--seed 7 --time 12:00:00";

// Colours present in a band of pixel rows.
std::set<int> colours_in_rows(const Image& img, int y0, int y1, int x0 = 0, int x1 = 639) {
    std::set<int> s;
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) s.insert(img.index(x, y));
    return s;
}

struct Tone { long long us; int hz; int divisor; bool off; };

std::vector<Tone> parse_tones(const std::string& log) {
    std::vector<Tone> v;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        Tone t{};
        char word[8] = {};
        if (std::sscanf(line.c_str(), "%lld %d %d", &t.us, &t.hz, &t.divisor) == 3) {
        } else if (std::sscanf(line.c_str(), "%lld %7s", &t.us, word) == 2 && std::string(word) == "off") {
            t.off = true;
        } else {
            ADD_FAILURE() << "bad tone log line: " << line;
        }
        v.push_back(t);
    }
    return v;
}

}  // namespace

TEST(Startup, ReportIntroMenuAndFarewell) {
    TempDir dir;
    auto r = run_budkeep(dir, "shot intro.png\nkey space\nshot menu.png\nkey Q\n",
                         std::string(fixed) + " --tone-log tones.txt");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "Have a stoney day...");

    Image intro = read_png(dir.file("intro.png"));
    ASSERT_TRUE(intro.ok);
    ASSERT_EQ(intro.width, 640);
    ASSERT_EQ(intro.height, 480);
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x) ASSERT_NE(intro.index(x, y), -1) << x << "," << y;
    // The three report lines in white at the top left, the title and the
    // notice in light red on rows 10 and 11 over the burst.
    for (int row = 0; row < 3; ++row)
        EXPECT_TRUE(colours_in_rows(intro, row * 20, row * 20 + 19, 0, 300).count(15)) << row;
    auto title = colours_in_rows(intro, 200, 239, 200, 440);
    EXPECT_TRUE(title.count(12));
    EXPECT_TRUE(title.count(0));  // the black bars behind the text

    Image menu = read_png(dir.file("menu.png"));
    ASSERT_TRUE(menu.ok);
    // Row by row: light magenta entries, light blue key labels, nothing else.
    const int magenta_rows[] = {1, 3, 7, 10, 13, 16, 19, 22};
    const int blue_rows[] = {6, 9, 12, 15, 18, 21};
    for (int row = 0; row < 24; ++row) {
        auto c = colours_in_rows(menu, row * 20 + 5, row * 20 + 19);
        bool magenta = std::find(std::begin(magenta_rows), std::end(magenta_rows), row) != std::end(magenta_rows);
        bool blue = std::find(std::begin(blue_rows), std::end(blue_rows), row) != std::end(blue_rows);
        std::set<int> want = {0};
        if (magenta) want.insert(13);
        if (blue) want.insert(9);
        EXPECT_EQ(c, want) << "text row " << row;
    }

    // The intro's burst: the rumble on every circle, silence at the end.
    auto tones = parse_tones(slurp(dir.file("tones.txt")));
    ASSERT_FALSE(tones.empty());
    int rumbles = 0;
    for (const auto& t : tones) {
        if (t.off) continue;
        EXPECT_GE(t.hz, 20);
        EXPECT_LE(t.hz, 149);
        if (t.hz <= 29) ++rumbles;
    }
    EXPECT_GE(rumbles, 200);  // one per circle, a few repeated frequencies merge
    EXPECT_TRUE(tones.back().off);
}

TEST(Startup, MenuKeysAndCase) {
    TempDir dir;
    // Unlisted keys redraw the menu; upper-case Q quits like q.
    auto r = run_budkeep(dir, "key space\nkey x\nkey 7\nkey Q\n", fixed);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Have a stoney day...");
    // A script that runs out ends the run where the program waits.
    auto r2 = run_budkeep(dir, "key space\n", fixed);
    EXPECT_EQ(r2.status, 0);
    EXPECT_EQ(r2.out, "");
    EXPECT_NE(r2.err.find("waiting for a key"), std::string::npos) << r2.err;
}

TEST(Startup, NoAdapterEndsWithTheGraphicsError) {
    TempDir dir;
    auto r = run_budkeep(dir, "key space\n", "--video none --screenshot shot.png");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "Graphics error: Graphics hardware not detected\nPress any key to halt:");
    Image text = read_png(dir.file("shot.png"));
    ASSERT_TRUE(text.ok);
    EXPECT_EQ(text.width, 640);
    EXPECT_EQ(text.height, 400);
    EXPECT_TRUE(colours_in_rows(text, 0, 15, 0, 639).count(7));
}

TEST(Startup, EgaReportsOnTheEightPixelGrid) {
    TempDir dir;
    auto r = run_budkeep(dir, "shot ega.png\n", std::string(fixed) + " --video ega");
    EXPECT_EQ(r.status, 0);
    Image img = read_png(dir.file("ega.png"));
    ASSERT_TRUE(img.ok);
    EXPECT_EQ(img.height, 350);
    // Row 0 the adapter line in white, row 1 empty, row 2 the mouse line.
    EXPECT_TRUE(colours_in_rows(img, 0, 7, 0, 400).count(15));
    EXPECT_FALSE(colours_in_rows(img, 8, 15, 0, 400).count(15));
    EXPECT_TRUE(colours_in_rows(img, 16, 23, 0, 400).count(15));
}

TEST(Startup, SameSeedAndScriptGiveTheSameRun) {
    TempDir a, b;
    const std::string script = "key space\nshot menu.png\nkey q\n";
    const std::string args = std::string(fixed) + " --tone-log tones.txt --screenshot end.png";
    run_budkeep(a, script, args);
    run_budkeep(b, script, args);
    for (const char* f : {"menu.png", "tones.txt", "end.png"}) {
        std::string fa = slurp(a.file(f)), fb = slurp(b.file(f));
        EXPECT_FALSE(fa.empty()) << f;
        EXPECT_EQ(fa, fb) << f;
    }
}

TEST(CommandLine, BadOptionsAndScripts) {
    TempDir dir;
    struct Case { const char* script; const char* args; int status; const char* err; };
    const Case cases[] = {
        {"", "--bogus", 2, "--bogus"},
        {"", "--video cga", 2, "--video"},
        {"", "--time 25:00:00", 2, "--time"},
        {"key space\nkey nosuchkey\n", "", 2, "line 2"},
        {"# fine\nat x key a\n", "", 2, "line 2"},
        {"mouse 1\n", "", 2, "line 1"},
        {"", "--speed 10001", 2, "--speed"},
        {"", "--volume 101", 2, "--volume"},
        {"", "--volume -1", 2, "--volume"},
        {"", "--volume loud", 2, "--volume"},
        {"", "--keys-preset desktop", 2, "--keys-preset"},
        {"", "--max-time -1", 2, "--max-time"},
        {"", "--keys /tmp", 2, "folder"},
        {"", "--keys /dev/zero", 2, "device"},
        {"", "--keys ''", 2, "no name"},
        {"", "--keys no-such-script", 2, "No such file"},
        {"", "--wav /tmp", 1, "is a folder"},
        {"", "--screenshot /no-such-folder/a.png", 1, "its folder"},
        // An empty name would write nothing, or into the current folder.
        {"", "--record ''", 2, "--record"},
        {"", "--screenshot ''", 2, "--screenshot"},
        {"", "--wav ''", 2, "--wav"},
        {"", "--tone-log ''", 2, "--tone-log"},
        {"", "--data-dir ''", 2, "--data-dir"},
        {"", "--shots ''", 2, "--shots"},
        {"", "--shots /no-such-folder", 1, "No such file"},
        // The script being played is never an output, by any name.
        {"key q\n", "--record keys.txt", 2, "is the script being played"},
        {"key q\n", "--screenshot ./keys.txt", 2, "is the script being played"},
        {"key q\n", "--tone-log ../$(basename $PWD)/keys.txt", 2, "is the script being played"},
        // A shot line names a file in the shots folder, nothing else.
        {"shot ../up.png\n", "", 2, "line 1"},
        {"key q\nshot /tmp/abs.png\n", "", 2, "line 2"},
        {"shot .hidden.png\n", "", 2, "line 1"},
        {"shot ..\n", "", 2, "line 1"},
    };
    for (const auto& c : cases) {
        auto r = run_budkeep(dir, c.script, c.args);
        EXPECT_EQ(r.status, c.status) << c.args << " " << c.script;
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        EXPECT_EQ(r.out, "") << "nothing runs";
        EXPECT_EQ(slurp(dir.file("keys.txt")), c.script) << "the script is as it was";
    }
    EXPECT_FALSE(std::filesystem::exists("/tmp/abs.png"));
    EXPECT_FALSE(std::filesystem::exists(dir.path.parent_path() / "up.png"));
}

TEST(CommandLine, TheStandardInputIsAScript) {
    TempDir dir;
    std::ofstream(dir.file("q.txt")) << "key space\nkey q\n";
    // A pipe, a file and the terminal-less /dev/null of a service, by any name.
    for (const char* how : {"cat q.txt | '" BUDKEEP_EXE "' --keys -", "'" BUDKEEP_EXE "' --keys - <q.txt",
                            "cat q.txt | '" BUDKEEP_EXE "' --keys /dev/stdin",
                            "'" BUDKEEP_EXE "' --keys /dev/stdin <q.txt"}) {
        const std::string cmd = "cd '" + dir.path.string() + "' && " + how + " --headless --data-dir . " + fixed +
                                " >out.txt 2>err.txt";
        const int rc = std::system(cmd.c_str());
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << how << ": " << slurp(dir.file("err.txt"));
        EXPECT_EQ(slurp(dir.file("out.txt")), "Have a stoney day...") << how;
    }
    const std::string cmd = "cd '" + dir.path.string() + "' && '" BUDKEEP_EXE "' --keys /dev/stdin --headless " +
                            "--data-dir . " + fixed + " </dev/null >out.txt 2>err.txt";
    const int rc = std::system(cmd.c_str());
    EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << slurp(dir.file("err.txt"));
    EXPECT_NE(slurp(dir.file("err.txt")).find("the script has run out"), std::string::npos);
}

TEST(CommandLine, NoDisplayAsksForHeadless) {
    TempDir dir;
    std::string cmd = "cd '" + dir.path.string() +
                      "' && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER '" BUDKEEP_EXE
                      "' --mute --data-dir . >stdout.txt 2>stderr.txt </dev/null";
    int rc = std::system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 1);
    std::string err = slurp(dir.file("stderr.txt"));
    EXPECT_EQ(err.rfind("budkeep: cannot open a window: ", 0), 0u) << err;
    EXPECT_NE(err.find("; try --headless\n"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
}

TEST(CommandLine, HelpAndVersion) {
    TempDir dir;
    auto r = run_budkeep(dir, "", "--help");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--headless"), std::string::npos);
    r = run_budkeep(dir, "", "--version");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "budkeep 1.03\n");
}
