#include "shell/keys.h"

#include <gtest/gtest.h>

#include <vector>

#include "shell/display.h"
#include "shell/platform/console.h"
#include "support/rig.h"

using testing_support::Rig;

TEST(Keys, AKeyWithoutCharacterIsReadAsOneKey) {
    struct Case {
        const char* what;
        std::vector<std::uint16_t> typed;  // BIOS words: scan << 8 | char
        std::vector<int> want;
    };
    const Case cases[] = {
        {"a letter", {0x1E61}, {'a'}},
        {"PgDn is not Q", {0x5100}, {bk::key_pgdn}},
        {"F8 then b", {0x4200, 0x3062}, {bk::extended_key | 0x42, 'b'}},
        {"Up, Enter, Left", {0x4800, 0x1C0D, 0x4B00}, {bk::key_up, 13, bk::key_left}},
        // An all-zero word has no scan code behind it; the read must not
        // wait for one (the rig's host halts a wait it cannot answer).
        {"a lone zero", {0x0000}, {bk::extended_key}},
    };
    for (const auto& c : cases) {
        Rig rig;
        for (auto w : c.typed) rig.m.type_key(w);
        for (int want : c.want) EXPECT_EQ(bk::readkey(), want) << c.what;
        EXPECT_EQ(pc::kbhit(), 0) << c.what;
    }
}

TEST(Keys, AnOrdinaryKeyCostsWhatOneGetchCosts) {
    // The game's timings were tuned on single getch calls.
    auto cost = [](int (*read)()) {
        Rig rig;
        rig.m.type_key(0x1071);
        const auto t0 = rig.m.now_ns();
        EXPECT_EQ(read(), 'q');
        return rig.m.now_ns() - t0;
    };
    EXPECT_EQ(cost(bk::readkey), cost(pc::getch));
}

TEST(Keys, TheFlushLeavesNoHalfKeyBehind) {
    Rig rig;
    for (std::uint16_t w : {0x1E61, 0x5100, 0x4200}) rig.m.type_key(w);
    bk::clrbuf();
    EXPECT_EQ(pc::kbhit(), 0);
    // The next key read is a fresh one, not a left-over scan code ("B").
    rig.host.keys.push_back(0x1F73);
    EXPECT_EQ(bk::readkey(), 's');
}

TEST(Keys, TheBattleStepKeepsItsFloor) {
    struct Case {
        int frames;  // frames from a fresh step, the last one with the keys
        int keys;
        std::vector<int> want;
    };
    const Case cases[] = {
        {1, 1, {6}},          // a key right after the first frame
        {8, 3, {3, 7, 11}},   // at the floor: 3, then +4 a key
        {8, 6, {3, 7, 11, 15, 19, 20}},  // never above gunsize / 2
        // Half an hour of mouse-only play: still 3, no wrap to a big step.
        {40000, 1, {3}},
        {70000, 2, {3, 7}},
    };
    for (const auto& c : cases) {
        std::int16_t sp = 3;
        for (int i = 0; i < c.frames; ++i) sp = bk::step_after_frame(sp);
        std::vector<int> got;
        for (int k = 0; k < c.keys; ++k) got.push_back(sp = bk::step_after_key(sp, 40));
        EXPECT_EQ(got, c.want) << c.frames;
    }
}
