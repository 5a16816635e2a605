#include <gtest/gtest.h>

#include "shell/platform/console.h"
#include "shell/platform/mouse.h"
#include "support/rig.h"

using testing_support::Rig;

TEST(Clock, BiosTickFollowsVirtualTimeAndWrapsAtMidnight) {
    pc::Config cfg;
    cfg.start_ticks = pc::ticks_per_day - 2;
    Rig rig(cfg);
    EXPECT_EQ(pc::biostime(0, 0), static_cast<long>(pc::ticks_per_day - 2));
    // 18.2065 ticks a second: one tick is 54.925 ms.
    pc::delay(54);
    EXPECT_EQ(pc::biostime(0, 0), static_cast<long>(pc::ticks_per_day - 2));
    pc::delay(1);
    EXPECT_EQ(pc::biostime(0, 0), static_cast<long>(pc::ticks_per_day - 1));
    pc::delay(55);
    EXPECT_EQ(pc::biostime(0, 0), 0);
    // A day of ticks later: the same count.
    Rig later(cfg);
    pc::delay(10'000'000);
    EXPECT_EQ(pc::biostime(0, 0), static_cast<long>((pc::ticks_per_day - 2 + 182064) % pc::ticks_per_day));
}

TEST(Clock, TheKeptTickCountIsTheOneWorkedOutFromTheTime) {
    // Each tick starts on a whole nanosecond rounded up from its exact
    // moment; the count read there and a nanosecond before must be the
    // count the time gives, however time moves.
    auto worked_out = [](std::uint64_t t) {
        std::uint64_t s = t / 1'000'000'000, rem = t % 1'000'000'000;
        return static_cast<std::uint32_t>((s * pc::pit_hz + rem * pc::pit_hz / 1'000'000'000) / 65536 % pc::ticks_per_day);
    };
    __extension__ typedef unsigned __int128 u128;
    Rig rig;
    std::uint64_t t = 0;
    for (std::uint64_t k : {1ULL, 2ULL, 3ULL, 18ULL, 1000ULL, 182064ULL, 1573040ULL, 1573041ULL, 99'999'999ULL}) {
        const std::uint64_t start = (static_cast<u128>(k) * 65536 * 1'000'000'000 + pc::pit_hz - 1) / pc::pit_hz;
        for (std::uint64_t at : {start - 1, start, start + 1}) {
            if (at < t) continue;
            rig.m.idle_until(at);
            t = at;
            EXPECT_EQ(rig.m.bios_ticks(), worked_out(at)) << at;
        }
    }
    // Steps of every size, reading at each.
    Rig again;
    for (std::uint64_t step = 1, at = 0; at < 4'000'000'000ULL; step = step * 7 % 90'000'001 + 13) {
        at += step;
        again.m.idle_until(at);
        ASSERT_EQ(again.m.bios_ticks(), worked_out(at)) << at;
    }
}

TEST(Clock, SpeedScalesCostsButNotDelays) {
    pc::Config fast;
    fast.speed_percent = 200;
    Rig rig(fast);
    pc::kbhit();
    EXPECT_EQ(rig.m.now_ns(), pc::Costs{}.kbhit / 2);
    std::uint64_t t = rig.m.now_ns();
    pc::delay(10);
    EXPECT_EQ(rig.m.now_ns() - t, 10'000'000u);
}

TEST(Clock, DeadlinesFireInsideALongDelay) {
    Rig rig;
    struct Ticker : testing_support::RecordingHost {
        std::vector<std::uint64_t> seen;
        void due(pc::Machine& m) override {
            seen.push_back(m.now_ns());
            if (seen.size() < 3) m.set_deadline(m.now_ns() + 1'000'000);
        }
    } host;
    rig.m.attach(&host);
    rig.m.set_deadline(2'000'000);
    pc::delay(10);
    ASSERT_EQ(host.seen.size(), 3u);
    EXPECT_EQ(host.seen[0], 2'000'000u);
    EXPECT_EQ(host.seen[2], 4'000'000u);
    EXPECT_EQ(rig.m.now_ns(), 10'000'000u);
}

TEST(Clock, AHostAskingForTheNextLookIsCalledThereOnceBeforeTheProgramSeesTheInput) {
    Rig rig;
    struct Looker : testing_support::RecordingHost {
        std::vector<std::pair<std::uint64_t, bool>> seen;
        std::uint16_t give = 0;
        void due(pc::Machine& m) override {
            seen.emplace_back(m.now_ns(), m.at_look());
            if (give) m.type_key(give);
            give = 0;
        }
    } host;
    rig.m.attach(&host);
    rig.m.call_at_next_look(true);
    host.give = 0x1E61;
    // The key handed over at the look is the one this look finds, and the
    // look costs no more time than any other.
    EXPECT_TRUE(pc::kbhit());
    EXPECT_EQ(rig.m.now_ns(), pc::Costs{}.kbhit);
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0], std::make_pair(std::uint64_t{0}, true));
    EXPECT_FALSE(rig.m.at_look());
    // Once asked, once called: the next look is the program's alone.
    pc::getch();
    pc::kbhit();
    EXPECT_EQ(host.seen.size(), 1u);
    // The mouse driver is a look as well.
    rig.m.call_at_next_look(true);
    pc::MouseRegs r{};
    r.ax = 11;
    pc::int33(r);
    ASSERT_EQ(host.seen.size(), 2u);
    EXPECT_TRUE(host.seen[1].second);
}

TEST(Speaker, DivisorIsQuantisedAndLowFrequenciesAreIgnored) {
    Rig rig;
    pc::sound(1000);
    pc::sound(18);   // ignored: the 1000 Hz tone goes on
    pc::sound(1000); // the same divisor: no change
    pc::sound(19);
    pc::nosound();
    pc::nosound();
    ASSERT_EQ(rig.host.tones.size(), 3u);
    EXPECT_EQ(rig.host.tones[0].second, 1193);
    EXPECT_EQ(rig.host.tones[1].second, 1193180 / 19);
    EXPECT_EQ(rig.host.tones[2].second, 0);
}

TEST(Keyboard, ExtendedKeysArriveAsZeroThenScanCode) {
    Rig rig;
    rig.m.type_key(0x4800);  // up
    rig.m.type_key(0x1E61);  // 'a'
    EXPECT_TRUE(pc::kbhit());
    EXPECT_EQ(pc::getch(), 0);
    EXPECT_TRUE(pc::kbhit());
    EXPECT_EQ(pc::getch(), 0x48);
    EXPECT_EQ(pc::getch(), 'a');
    EXPECT_FALSE(pc::kbhit());
    // An empty buffer asks the host.
    rig.host.keys = {0x1C0D};
    EXPECT_EQ(pc::getch(), 13);
}

TEST(Keyboard, BufferHoldsFifteenKeys) {
    Rig rig;
    for (int i = 0; i < 20; ++i) rig.m.type_key(static_cast<std::uint16_t>('a' + i));
    int n = 0;
    while (pc::kbhit()) {
        EXPECT_EQ(pc::getch(), 'a' + n);
        ++n;
    }
    EXPECT_EQ(n, 15);
}

TEST(Keyboard, HeldKeyRepeatsAtTheTypematicRate) {
    Rig rig;
    rig.m.hold_key('x');
    pc::delay(499);
    EXPECT_EQ(pc::getch(), 'x');
    EXPECT_FALSE(pc::kbhit());
    pc::delay(1);  // 500 ms: the first repeat
    EXPECT_TRUE(pc::kbhit());
    pc::getch();
    // About 10.9 repeats a second from then on.
    pc::delay(1000);
    int n = 0;
    while (pc::kbhit()) {
        pc::getch();
        ++n;
    }
    EXPECT_EQ(n, 10);
    rig.m.hold_key(0);
    pc::delay(1000);
    EXPECT_FALSE(pc::kbhit());
}

TEST(Mouse, DriverCountersAreClearedByReading) {
    Rig rig;
    pc::MouseRegs r;
    pc::int33(r);
    EXPECT_EQ(r.ax, 0xFFFF);
    rig.m.mouse_motion(-7, 4);
    rig.m.mouse_buttons(1);
    rig.m.mouse_buttons(0);
    rig.m.mouse_buttons(3);
    r = {};
    r.ax = 11;
    pc::int33(r);
    EXPECT_EQ(static_cast<std::int16_t>(r.cx), -7);
    EXPECT_EQ(static_cast<std::int16_t>(r.dx), 4);
    r = {};
    r.ax = 11;
    pc::int33(r);
    EXPECT_EQ(r.cx, 0);
    r = {};
    r.ax = 5;
    pc::int33(r);
    EXPECT_EQ(r.ax, 3);  // left and right down now
    EXPECT_EQ(r.bx, 2);  // two left presses
    r = {};
    r.ax = 5;
    pc::int33(r);
    EXPECT_EQ(r.bx, 0);
}

TEST(Mouse, NoDriverLeavesTheRegisters) {
    pc::Config cfg;
    cfg.mouse = false;
    Rig rig(cfg);
    pc::MouseRegs r;
    pc::int33(r);
    EXPECT_EQ(r.ax, 0);
}

TEST(Console, TextModeOutputGoesToTheHostAndTheTextScreen) {
    Rig rig;
    pc::printf("Graphics error: %s\n", "x");
    pc::printf("Press any key to halt:");
    EXPECT_EQ(rig.host.text, "Graphics error: x\nPress any key to halt:");
    auto cells = rig.m.text_cells();
    EXPECT_EQ(std::string(cells.data(), 17), "Graphics error: x");
    EXPECT_EQ(std::string(cells.data() + 80, 22), "Press any key to halt:");
    auto s = rig.m.screen();
    EXPECT_TRUE(s.text_mode);
    EXPECT_EQ(s.width, 640);
    EXPECT_EQ(s.height, 400);
    EXPECT_THROW(pc::exit(1), pc::Halt);
}

TEST(Keyboard, AKeyWaitStopsAtAHeldKeysRepeat) {
    // The window lets a key wait's time pass in steps and the program takes
    // a repeat when it comes; a replay must stop at that same moment.
    Rig rig;
    rig.m.hold_key(0x4D36);
    EXPECT_EQ(rig.m.read_key(), '6');
    rig.m.wait_until(2'000'000'000);
    EXPECT_TRUE(rig.m.key_waiting());
    EXPECT_EQ(rig.m.now_ns(), 500'000'000u) << "the typematic delay";
    EXPECT_EQ(rig.m.read_key(), '6');
    rig.m.hold_key(0);
    rig.m.wait_until(2'000'000'000);
    EXPECT_FALSE(rig.m.key_waiting());
    EXPECT_EQ(rig.m.now_ns(), 2'000'000'000u);
}
