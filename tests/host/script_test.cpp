#include <gtest/gtest.h>

#include <sstream>

#include "host/headless/headless.h"
#include "host/replay/script.h"
#include "shell/platform/console.h"
#include "support/rig.h"

using host::ScriptEvent;

TEST(Script, KeyNamesBecomeBiosWords) {
    struct Case { const char* name; int word; };
    const Case cases[] = {
        {"a", 0x1E61}, {"Q", 0x1051}, {"5", 0x0635}, {"enter", 0x1C0D}, {"esc", 0x011B},
        {"backspace", 0x0E08}, {"space", 0x3920}, {"up", 0x4800}, {"pgdn", 0x5100},
        {"del", 0x5300}, {"f1", 0x3B00}, {"f10", 0x4400}, {"#0", 0}, {"#200", 200},
    };
    for (auto c : cases) {
        auto w = host::key_word(c.name);
        ASSERT_TRUE(w) << c.name;
        EXPECT_EQ(*w, c.word) << c.name;
    }
    for (const char* bad : {"", "ab", "f11", "f0", "#65536", "#x", "#-1", "Enter"})
        EXPECT_FALSE(host::key_word(bad)) << bad;
}

TEST(Script, ParsesEventsAndNamesTheBadLine) {
    std::istringstream in(
        "# a comment\n"
        "key a #35 b   # typed at the first wait\n"
        "\n"
        "at 1.5 key enter\n"
        "after 0.25 shot x.png\n"
        "after 1 mouse -3 4 left right\n"
        "end\n");
    std::string err;
    auto s = host::parse_script(in, err);
    ASSERT_TRUE(s) << err;
    ASSERT_EQ(s->size(), 5u);
    EXPECT_EQ((*s)[0].keys, (std::vector<std::uint16_t>{0x1E61, 35, 0x3062}));
    EXPECT_EQ((*s)[1].when, ScriptEvent::When::at);
    EXPECT_EQ((*s)[1].ns, 1'500'000'000u);
    EXPECT_EQ((*s)[2].kind, ScriptEvent::Kind::shot);
    EXPECT_EQ((*s)[2].file, "x.png");
    EXPECT_EQ((*s)[3].dx, -3);
    EXPECT_EQ((*s)[3].buttons, 3u);
    EXPECT_EQ((*s)[4].kind, ScriptEvent::Kind::end);

    for (const char* bad : {"key\n", "at 2\n", "after -1 key a\n", "shot\n", "mouse 1 x\n",
                            "mouse 1 2 wheel\n", "jump\n", "end now\n"}) {
        std::istringstream b(std::string("key a\n") + bad);
        EXPECT_FALSE(host::parse_script(b, err)) << bad;
        EXPECT_EQ(err.rfind("line 2:", 0), 0u) << err;
    }
}

TEST(Headless, TimedLinesFireInOrderAtTheirMoments) {
    std::istringstream in("at 1 key a\nafter 0.5 key b\nkey c\nat 0.2 key d\n");
    std::string err;
    auto s = host::parse_script(in, err);
    ASSERT_TRUE(s);
    testing_support::Rig rig;
    host::HeadlessHost h(host::Options{}, *s);
    rig.m.attach(&h);
    h.start(rig.m);

    pc::delay(999);
    EXPECT_FALSE(pc::kbhit());
    pc::delay(1);
    EXPECT_EQ(pc::getch(), 'a');
    // 'b' is due half a second after 'a'; a key wait lets time pass to it.
    EXPECT_EQ(pc::getch(), 'b');
    EXPECT_NEAR(static_cast<double>(rig.m.now_ns()) / 1e9, 1.5, 1e-3);
    // 'c' comes at the next wait; 'd' is overdue and follows at once.
    EXPECT_EQ(pc::getch(), 'c');
    EXPECT_EQ(pc::getch(), 'd');
    EXPECT_THROW(pc::getch(), pc::Halt);
}
