#include <gtest/gtest.h>

#include <sstream>

#include "battle/battle.h"
#include "host/headless/headless.h"
#include "shell/display.h"
#include "shell/platform/heap.h"
#include "support/rig.h"
#include "support/run.h"

using testing_support::Rig;

namespace {

// Plays one maingame with a key script; returns the heap left in use.
std::size_t play(const char* script) {
    testing_support::TempDir dir;  // the high-score list is written at the end
    pc::Config cfg;
    cfg.data_dir = dir.path.string();
    Rig rig(cfg);
    bk::instvga();
    std::istringstream in(script);
    std::string err;
    auto events = host::parse_script(in, err);
    EXPECT_TRUE(events) << err;
    host::HeadlessHost h(host::Options{}, *events);
    rig.m.attach(&h);
    h.start(rig.m);
    bk::maingame(1, 1);
    return pc::heap_used();
}

}  // namespace

TEST(Maingame, EveryRecordIsGivenBackWhenTheGameEnds) {
    // Quit with warheads in flight and a missile's explosion alive (the click
    // asks for a super bomb the new game does not have)...
    // (Enter and a key then answer the high-score list.)
    EXPECT_EQ(play("at 8 key 5\nat 9 mouse 40 0 left right\nat 9.1 mouse 0 0\nat 9.5 key q\nkey enter\nkey x\n"), 0u);
    // ...and lose the last plant, the game-over screen taking a key.
    EXPECT_EQ(play("key x\nkey enter\nkey x\n"), 0u);
}
