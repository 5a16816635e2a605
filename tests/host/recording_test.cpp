// Recordings: the lines they hold, the header's settings, and whole games
// recorded and replayed by the real program.
#include "host/replay/recording.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <sstream>
#include <thread>

#include "host/replay/playback.h"
#include "host/replay/script.h"
#include "support/rig.h"
#include "support/run.h"

using host::ScriptEvent;
using testing_support::TempDir;

namespace {

std::optional<std::vector<ScriptEvent>> parse(const std::string& text, std::string& err) {
    std::istringstream in(text);
    return host::parse_script(in, err);
}

}  // namespace

TEST(Recording, LinesAScriptMayHold) {
    std::string err;
    auto s = parse("version 1.03\nclock 830001600 12:00:00\nseed 7\nvideo vga350\nmouse off\nspeed 250\n"
                   "heap 9000\n"
                   "at 1.000000001 down kp8\nat 1.5 up\nat 2 check 42 00000000deadbeef\n"
                   "at 2.25 mouse -3 4 left\nat 3 end\n",
                   err);
    ASSERT_TRUE(s) << err;
    ASSERT_EQ(s->size(), 12u);
    EXPECT_EQ((*s)[0].kind, ScriptEvent::Kind::setting);
    EXPECT_EQ((*s)[4].file, "mouse");
    EXPECT_EQ((*s)[4].values, std::vector<std::string>{"off"});
    EXPECT_EQ((*s)[7].kind, ScriptEvent::Kind::down);
    EXPECT_EQ((*s)[7].ns, 1'000'000'001u) << "times are exact to the nanosecond";
    EXPECT_EQ((*s)[7].keys, std::vector<std::uint16_t>{0x4838});
    EXPECT_EQ((*s)[8].kind, ScriptEvent::Kind::up);
    EXPECT_EQ((*s)[9].count, 42u);
    EXPECT_EQ((*s)[9].hash, 0xdeadbeefu);
    EXPECT_EQ((*s)[10].kind, ScriptEvent::Kind::mouse) << "mouse with a motion is the event";

    for (const char* bad : {"key a\nseed 1\n",            // a setting after an event
                            "seed 1\nseed 1\n",           // twice
                            "seed 4294967296\n", "clock 5 25:00:00\n", "clock 5\n", "video cga\n",
                            "speed 0\n", "speed 10001\n", "heap x\n", "mouse maybe\n", "version\n",
                            "at 1.0000000001 key a\n",    // finer than the clock
                            "at 1e3 key a\n", "at .5. key a\n",
                            "down\n", "down a b\n", "up now\n", "check 1 abc\n", "check 1 00000000deadbeefx\n",
                            "check x 00000000deadbeef\n"}) {
        EXPECT_FALSE(parse(bad, err)) << bad;
        EXPECT_EQ(err.rfind("line ", 0), 0u) << bad << ": " << err;
    }
}

TEST(Recording, KeyNamesAndTimesComeBackExactly) {
    for (std::uint16_t w : {0x1E61, 0x1E41, 0x4838, 0x4C35, 0x0635, 0x2E03, 0x3B00, 0x4400, 0x5000, 0x011B,
                            0x0035, 0x3920, 0x1C0D, 0x0000, 0xFFFF}) {
        const std::string name = host::key_name(w);
        EXPECT_EQ(host::key_word(name), w) << name;
    }
    EXPECT_EQ(host::key_name(0x4838), "kp8");
    EXPECT_EQ(host::key_name(0x1E41), "A");
    struct Case { std::uint64_t ns; const char* text; };
    for (const Case c : {Case{0, "0"}, {1'500'000'000, "1.5"}, {1'000'000'001, "1.000000001"},
                         {12'345'000'000, "12.345"}, {600'000'000'000, "600"}}) {
        EXPECT_EQ(host::script_seconds(c.ns), c.text);
        std::string err;
        auto s = parse(std::string("at ") + c.text + " key a\n", err);
        ASSERT_TRUE(s) << err;
        EXPECT_EQ((*s)[0].ns, c.ns);
    }
}

TEST(Recording, SettingsAreTakenOrMustAgree) {
    const std::string header = "clock 830001600 12:00:00\nseed 22\nvideo vga\nmouse on\nspeed 100\nheap 60000\nkey q\n";
    struct Case {
        const char* args;
        bool ok;
        const char* says;
    };
    const Case cases[] = {
        {"", true, ""},
        {"--seed 22 --video vga --speed 100 --heap 60000 --time 12:00:00", true, ""},
        {"--seed 5", false, "line 2: the run's 'seed 22' disagrees with --seed 5"},
        {"--speed 200", false, "line 5: the run's 'speed 100' disagrees with --speed 200"},
        {"--video ega", false, "'video vga' disagrees with --video ega"},
        {"--no-mouse", false, "'mouse on' disagrees with --no-mouse"},
        {"--heap 100", false, "'heap 60000' disagrees with --heap 100"},
        {"--time 12:00:01", false, "'clock 830001600 12:00:00' disagrees with --time 12:00:01"},
    };
    for (const Case& c : cases) {
        std::string err;
        auto events = parse(header, err);
        ASSERT_TRUE(events) << err;
        std::vector<std::string> words = {"budkeep", "--keys", "game.rec"};
        std::istringstream in(c.args);
        for (std::string w; in >> w;) words.push_back(w);
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        auto o = host::parse_options(static_cast<int>(argv.size()), argv.data(), err);
        ASSERT_TRUE(o) << err;
        EXPECT_EQ(host::apply_settings(*events, *o, err), c.ok) << c.args;
        if (!c.ok) {
            EXPECT_NE(err.find(c.says), std::string::npos) << err;
            EXPECT_EQ(err.rfind("game.rec, line ", 0), 0u) << err;
            continue;
        }
        EXPECT_EQ(o->seed, 22u);
        EXPECT_EQ(o->clock_epoch, 830001600);
        EXPECT_EQ(o->time_of_day, 12 * 3600);
        EXPECT_EQ(events->size(), 1u) << "only the events are left";
    }
}

TEST(Recording, InputLinesAsTheMachineGetsThem) {
    TempDir d;
    testing_support::Rig rig;
    host::Options o;
    host::fix_clock(o);
    std::string err;
    {
        host::Recorder rec(d.file("r.rec"), o, rig.m);
        auto at = [&](std::uint64_t ms) { rig.m.idle_until(ms * 1'000'000); };
        at(1000);
        rig.m.type_key(0x1E61);
        at(1100);
        rig.m.hold_key(0x4838);
        at(1200);
        rig.m.hold_key(0);
        // Motion the program has not read yet is one motion; a read splits it.
        at(1300);
        rig.m.mouse_motion(2, 3);
        at(1310);
        rig.m.mouse_motion(-5, 1);
        ++rig.m.mouse.polls;
        at(1320);
        rig.m.mouse_motion(7, 0);
        at(1330);
        rig.m.mouse_buttons(3);
        at(1340);
        rig.m.mouse_motion(1, 1);
        at(2500);
        rec.look_up(rig.m);
        ASSERT_TRUE(rec.finish(rig.m, true, err)) << err;
    }
    const std::string text = testing_support::slurp(d.file("r.rec"));
    const std::string events = text.substr(text.find("\nat ") + 1);
    const std::string hash = events.substr(events.find("check ") + 6, events.find('\n', events.find("check ")) - events.find("check ") - 6);
    EXPECT_EQ(events,
              "at 1 key a\nat 1.1 down kp8\nat 1.2 up\nat 1.31 mouse -3 4\nat 1.32 mouse 7 0\n"
              "at 1.33 mouse 0 0 left right\nat 1.34 mouse 1 1 left right\nat 2.5 check " + hash +
                  "\nat 2.5 end\n");
    EXPECT_NE(text.find("version " BUDKEEP_VERSION "\n"), std::string::npos);
    EXPECT_NE(text.find("\nvideo vga\nmouse on\nspeed 100\nheap 60000\n"), std::string::npos);
    EXPECT_EQ(text.find("seed"), std::string::npos) << "no seed was given";
}

TEST(Recording, TheTextSoFarEndsAsAStopWouldAndTheRecordingGoesOn) {
    TempDir d;
    testing_support::Rig rig;
    host::Options o;
    host::fix_clock(o);
    std::string err;
    auto at = [&](std::uint64_t ms) { rig.m.idle_until(ms * 1'000'000); };
    auto hash_now = [&] {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%016" PRIx64, host::run_hash(rig.m));
        return std::to_string(rig.m.screen_generation()) + " " + buf;
    };
    host::Recorder rec(d.file("r.rec"), o, rig.m, "FILE");
    at(1000);
    rig.m.type_key(0x1E61);
    at(1100);
    rig.m.mouse_motion(2, 3);  // not read yet: not in the file yet either
    at(1200);
    const std::string file_then = testing_support::slurp(d.file("r.rec"));
    EXPECT_EQ(file_then.rfind("# budkeep recording: budkeep --keys FILE replays it", 0), 0u) << file_then;
    const std::string now = rec.text_now(rig.m);
    EXPECT_EQ(now, file_then + "at 1.1 mouse 2 3\nat 1.2 check " + hash_now() + "\nat 1.2 end\n");

    // Nothing of it went into the recording, which sums the motion on.
    at(1300);
    rig.m.mouse_motion(1, 1);
    at(2000);
    rec.look_up(rig.m);
    const std::string checked = hash_now();
    // A check at this very moment already: no second one.
    EXPECT_EQ(rec.text_now(rig.m), testing_support::slurp(d.file("r.rec")) + "at 2 end\n");
    at(2100);
    rig.m.hold_key(0x4838);
    at(2500);
    const std::string last = rec.text_now(rig.m);
    ASSERT_TRUE(rec.finish(rig.m, true, err)) << err;
    const std::string file = testing_support::slurp(d.file("r.rec"));
    EXPECT_EQ(file, last) << "stopped from outside, the file ends as the text did";
    EXPECT_EQ(file.substr(file_then.size()),
              "at 1.3 mouse 3 4\nat 2 check " + checked + "\nat 2.1 down kp8\nat 2.5 check " + hash_now() +
                  "\nat 2.5 end\n");
    // Once finished, the text is what the file holds, with nothing added.
    at(3000);
    EXPECT_EQ(rec.text_now(rig.m), file);
}

namespace {

// A whole game: intro, shop, save, a battle ended by 'q', the list, a continue.
const char* const whole_game =
    "key space\nkey n\nkey x\nkey s a q\nkey y\n"
    "at 95 key q\nkey B o b enter\nkey x\n"
    "key l\nafter 8 key q\nkey enter\nkey x\nkey q\n";

struct Outputs {
    std::string screen, tones, save, list, err;
    int status = -1;
};

Outputs replay(const TempDir& d, const std::string& rec, const std::string& tag, const std::string& args = "") {
    std::filesystem::create_directory(d.path / tag);
    auto r = testing_support::run_budkeep(d, "", "--data-dir " + tag + " --keys " + rec + " --screenshot " + tag +
                                                     ".png --tone-log " + tag + ".tones " + args);
    return {testing_support::slurp(d.file(tag + ".png")), testing_support::slurp(d.file(tag + ".tones")),
            testing_support::slurp(d.file(tag + "/BUDKEEPS.SAV")), testing_support::slurp(d.file(tag + "/BUDKEEPS.LST")),
            r.err, r.status};
}

}  // namespace

TEST(Recording, AGameReplaysToThePixelAndTheTone) {
    TempDir d;
    std::filesystem::create_directory(d.path / "orig");
    auto r = testing_support::run_budkeep(d, whole_game,
                                          "--data-dir orig --seed 22 --time 12:00:00 --record game.rec "
                                          "--screenshot orig.png --tone-log orig.tones");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rec = testing_support::slurp(d.file("game.rec"));
    EXPECT_LT(rec.size(), 8000u);
    EXPECT_EQ(rec.find("end"), std::string::npos) << "the program quit by itself";

    const Outputs a = replay(d, "game.rec", "a"), b = replay(d, "game.rec", "b");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.screen, testing_support::slurp(d.file("orig.png")));
    EXPECT_EQ(a.tones, testing_support::slurp(d.file("orig.tones")));
    EXPECT_EQ(a.save, testing_support::slurp(d.file("orig/BUDKEEPS.SAV")));
    EXPECT_EQ(a.list, testing_support::slurp(d.file("orig/BUDKEEPS.LST")));
    EXPECT_EQ(a.save.size(), 35u);
    EXPECT_EQ(a.list.size(), 240u);
    EXPECT_EQ(b.screen, a.screen);
    EXPECT_EQ(b.tones, a.tones);

    // A key moved by a frame: caught at the next check line, not later.
    std::string moved = rec;
    const std::size_t at = moved.find(" key n\n");
    ASSERT_NE(at, std::string::npos);
    const std::size_t start = moved.rfind("\nat ", at) + 4;
    const double key_s = std::stod(moved.substr(start, at - start));
    moved.replace(start, at - start, host::script_seconds(static_cast<std::uint64_t>((key_s + 0.055) * 1e9)));
    std::ofstream(d.file("moved.rec")) << moved;
    const Outputs m = replay(d, "moved.rec", "m");
    EXPECT_EQ(m.status, host::diverged_status) << m.err;
    const std::size_t said = m.err.find("the replay went another way at ");
    ASSERT_NE(said, std::string::npos) << m.err;
    const double off_s = std::stod(m.err.substr(said + 31));
    EXPECT_GE(off_s, key_s);
    EXPECT_LE(off_s, key_s + 1.06) << m.err;
}

TEST(Recording, ARunStoppedFromOutsideEndsWhereItStopped) {
    TempDir d;
    std::filesystem::create_directory(d.path / "orig");
    // --max-time stops it mid-battle, as closing the window would.
    auto r = testing_support::run_budkeep(d, whole_game,
                                          "--data-dir orig --seed 22 --time 12:00:00 --max-time 30.5 "
                                          "--record game.rec --screenshot orig.png --tone-log orig.tones");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string rec = testing_support::slurp(d.file("game.rec"));
    ASSERT_TRUE(rec.ends_with(" end\n")) << rec.substr(rec.size() > 200 ? rec.size() - 200 : 0);
    const Outputs a = replay(d, "game.rec", "a");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.err.find("the script ends at 30.5"), std::string::npos) << a.err;
    EXPECT_EQ(a.screen, testing_support::slurp(d.file("orig.png")));
    EXPECT_EQ(a.tones, testing_support::slurp(d.file("orig.tones")));
}

TEST(Recording, AKilledRunKeepsItsRecordingUpToThatMoment) {
    TempDir d;
    std::ofstream(d.file("keys.txt")) << "key space\nkey n\nkey x\nkey s a q\nkey y\nat 3000 key q\n";
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (chdir(d.path.c_str()) != 0) _exit(127);
        std::freopen("/dev/null", "w", stderr);
        std::freopen("/dev/null", "w", stdout);
        // The kill finds it in the battle, long before the script's last line.
        execl(BUDKEEP_EXE, BUDKEEP_EXE, "--headless", "--data-dir", ".", "--keys", "keys.txt", "--seed", "1",
              "--record", "game.rec", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Killed once the battle has begun, however slow this build is.
    for (int i = 0; i < 600 && testing_support::slurp(d.file("game.rec")).find(" key y\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    kill(pid, SIGKILL);
    int rc = 0;
    ASSERT_EQ(waitpid(pid, &rc, 0), pid);
    const std::string rec = testing_support::slurp(d.file("game.rec"));
    ASSERT_TRUE(rec.ends_with("\n"));
    std::string err;
    auto events = parse(rec, err);
    ASSERT_TRUE(events) << err;
    EXPECT_NE(rec.find(" key y\n"), std::string::npos) << "the lines up to the kill are there";
    EXPECT_NE(rec.find(" check "), std::string::npos);
}
