/*
 * Checks how names of host keys and controller buttons are tied to names of PC keys. One pair goes
 * in through bind, a whole set through Bindings::make, which starts from a named preset and lays a
 * list of pairs over it. word then turns a host name into the 16-bit key word, compared here with
 * what host::key_word gives for the PC name, or into 0 when nothing is bound. Its second argument
 * says whether the player is aiming. The last test puts host_key_of_dom in front of the same
 * lookup, so browser codes and window names meet in one table.
 */
#include "host/input/bindings.h"

#include <gtest/gtest.h>

#include <string>

#include "host/replay/script.h"

namespace {

using host::Bindings;

// The two sides have separate vocabularies: the keypad's 5 is kp_5 as a host key but kp5 as a PC
// key, so each spelling is refused on the other side. A pad_ name in lower case gets the
// controller message, while PAD_WEST falls through to the host key one.
TEST(Bindings, NamesAreCheckedWithAReason) {
    const struct {
        const char* host;
        const char* pc;
        bool ok;
        const char* why;
    } cases[] = {
        {"w", "kp8", true, ""},
        {"space", "kp5", true, ""},
        {"kp_5", "5", true, ""},
        {"left_shift", "b", true, ""},
        {"0", "space", true, ""},
        {"W", "kp8", false, "'W' names no host key"},
        {"kp5", "kp8", false, "'kp5' names no host key"},
        {"kp_", "kp8", false, "names no host key"},
        {"", "kp8", false, "names no host key"},
        {"spacebar", "kp8", false, "names no host key"},
        {"w", "kp_8", false, "'kp_8' names no PC key"},
        {"w", "", false, "names no PC key"},
        {"w", "keypad8", false, "names no PC key"},
        {"pad_west", "kp5", true, ""},
        {"pad_up", "space", true, ""},
        {"pad_start", "p", true, ""},
        {"pad_north", "kp5", false, "'pad_north' names no controller button"},
        {"pad_a", "kp5", false, "names no controller button"},
        {"pad_", "kp5", false, "names no controller button"},
        {"pad_stick", "kp5", false, "names no controller button"},
        {"PAD_WEST", "kp5", false, "names no host key"},
        {"pad_east", "pad_west", false, "'pad_west' names no PC key"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + " " + c.pc);
        Bindings b;
        std::string why;
        EXPECT_EQ(b.bind(c.host, c.pc, why), c.ok);
        // The expected text is a fragment. Rows that succeed give an empty one, which find meets
        // at position 0, so this line tests nothing for them.
        EXPECT_NE(why.find(c.why), std::string::npos) << why;
        // The table is new for each row, so a refused pair must leave it empty.
        EXPECT_EQ(b.empty(), !c.ok);
    }
}

TEST(Bindings, LaptopPresetAimsWithLettersAndFiresWithSpace) {
    std::string why;
    auto b = Bindings::make("laptop", {}, why);
    ASSERT_TRUE(b) << why;
    const struct {
        const char* host;
        const char* pc;
    } want[] = {{"space", "kp5"}, {"w", "kp8"}, {"a", "kp4"}, {"s", "kp2"}, {"d", "kp6"},
                {"q", "kp7"},     {"e", "kp9"}, {"z", "kp1"}, {"c", "kp3"}};
    // Both sides are key words, so the preset is held to what a script's key name means, with no
    // numbers written here.
    for (const auto& w : want) EXPECT_EQ(b->word(w.host, true), *host::key_word(w.pc)) << w.host;
    // The battle's own letters keep theirs.
    for (const char* own : {"b", "p", "n", "kp_5", "return"}) EXPECT_EQ(b->word(own, true), 0) << own;
    EXPECT_FALSE(Bindings::make("desktop", {}, why));
    EXPECT_NE(why.find("desktop"), std::string::npos);
    EXPECT_FALSE(host::binding_preset(""));
}

// The same letters are the menus' keys and a high-score name's.
TEST(Bindings, ApplyOnlyWhileAiming) {
    std::string why;
    // The preset already binds w to kp8 and has no x, so this list replaces one entry and adds
    // another.
    auto b = Bindings::make("laptop", {{"w", "kp9"}, {"x", "b"}}, why);
    ASSERT_TRUE(b) << why;
    EXPECT_EQ(b->word("w", true), *host::key_word("kp9")) << "the list's binding over the preset's";
    EXPECT_EQ(b->word("x", true), *host::key_word("b"));
    // Bound keys also give 0 when the flag is false; n is bound nowhere and stands for the plain
    // case.
    for (const char* k : {"w", "x", "space", "q", "n"}) EXPECT_EQ(b->word(k, false), 0) << k;
    // One bad pair refuses the whole set: the good w pair before it does not yield a partial
    // table.
    EXPECT_FALSE(Bindings::make("laptop", {{"w", "kp9"}, {"bogus", "b"}}, why));
    EXPECT_NE(why.find("bogus"), std::string::npos);
    Bindings none;
    EXPECT_TRUE(none.empty());
    EXPECT_EQ(none.word("w", true), 0);
}

// The page names its keys by the DOM's codes: the physical key, as the
// window's scan codes, so a binding means the same key in both.
TEST(Bindings, DomCodesNameTheWindowsKeys) {
    const struct {
        const char* code;
        const char* name;
    } cases[] = {
        {"KeyA", "a"},          {"KeyW", "w"},          {"KeyZ", "z"},           {"Digit0", "0"},
        {"Digit5", "5"},        {"Numpad0", "kp_0"},    {"Numpad5", "kp_5"},     {"Numpad9", "kp_9"},
        {"Space", "space"},     {"Enter", "return"},    {"Tab", "tab"},          {"Backspace", "backspace"},
        {"ArrowUp", "up"},      {"ArrowDown", "down"},  {"ArrowLeft", "left"},   {"ArrowRight", "right"},
        {"ShiftLeft", "left_shift"}, {"ShiftRight", "right_shift"}, {"ControlLeft", "left_ctrl"},
        {"ControlRight", "right_ctrl"}, {"AltLeft", "left_alt"}, {"AltRight", "right_alt"},
        {"Comma", "comma"},     {"Period", "period"},   {"Slash", "slash"},      {"Semicolon", "semicolon"},
        {"NumpadDecimal", "kp_period"}, {"NumpadAdd", "kp_plus"}, {"NumpadSubtract", "kp_minus"},
        // Keys a binding cannot name, and codes that are no key's.
        {"NumpadEnter", ""},    {"Escape", ""},         {"F1", ""},              {"Keya", ""},
        {"KeyAB", ""},          {"Digit", ""},          {"Numpad", ""},          {"Numpad10", ""},
        {"", ""},
    };
    // An empty name means the code is not bindable. KeyAB, Digit and Numpad10 show that a known
    // prefix is not enough: exactly one character of the right kind must follow it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        const std::string_view got = host::host_key_of_dom(c.code);
        EXPECT_EQ(got, c.name);
        // Names that come out must be ones bind would know, or a code could translate to a key
        // that cannot be bound.
        if (!got.empty()) {
            EXPECT_TRUE(host::known_host_key(got));
        }
    }
    std::string why;
    auto b = Bindings::make("laptop", {}, why);
    ASSERT_TRUE(b) << why;
    // The full path in one line: Space becomes space, and the preset turns that into the word of
    // kp5.
    EXPECT_EQ(b->word(host::host_key_of_dom("Space"), true), *host::key_word("kp5"));
}

}  // namespace
