#include "host/window/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

namespace {

struct Case {
    const char* what;
    SDL_Keycode sym;
    SDL_Scancode scan;
    std::uint16_t mod;
    std::uint16_t want;
};

void check(const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        std::uint16_t got = host::bios_key(c.sym, c.scan, c.mod);
        char got_s[8], want_s[8];
        std::snprintf(got_s, sizeof got_s, "%04X", got);
        std::snprintf(want_s, sizeof want_s, "%04X", c.want);
        EXPECT_STREQ(got_s, want_s) << c.what;
    }
}

constexpr std::uint16_t none = KMOD_NONE, shift = KMOD_LSHIFT, caps = KMOD_CAPS, ctrl = KMOD_LCTRL,
                        alt = KMOD_LALT, num = KMOD_NUM;

TEST(WindowKeys, PrintableKeysShiftAsAUsKeyboard) {
    check({
        {"a", SDLK_a, SDL_SCANCODE_A, none, 0x1E61},
        {"Shift+a", SDLK_a, SDL_SCANCODE_A, shift, 0x1E41},
        {"right Shift+a", SDLK_a, SDL_SCANCODE_A, KMOD_RSHIFT, 0x1E41},
        {"Caps a", SDLK_a, SDL_SCANCODE_A, caps, 0x1E41},
        {"Caps+Shift a", SDLK_a, SDL_SCANCODE_A, caps | shift, 0x1E61},
        {"q", SDLK_q, SDL_SCANCODE_Q, num, 0x1071},
        {"z", SDLK_z, SDL_SCANCODE_Z, none, 0x2C7A},
        {"1", SDLK_1, SDL_SCANCODE_1, none, 0x0231},
        {"Shift+1", SDLK_1, SDL_SCANCODE_1, shift, 0x0221},
        {"Caps 1 stays a digit", SDLK_1, SDL_SCANCODE_1, caps, 0x0231},
        {"Caps+Shift 1", SDLK_1, SDL_SCANCODE_1, caps | shift, 0x0221},
        {"Shift+2", SDLK_2, SDL_SCANCODE_2, shift, 0x0340},
        {"0", SDLK_0, SDL_SCANCODE_0, none, 0x0B30},
        {"Shift+0", SDLK_0, SDL_SCANCODE_0, shift, 0x0B29},
        {"/", SDLK_SLASH, SDL_SCANCODE_SLASH, none, 0x352F},
        {"Shift+/", SDLK_SLASH, SDL_SCANCODE_SLASH, shift, 0x353F},
        {"Caps /", SDLK_SLASH, SDL_SCANCODE_SLASH, caps, 0x352F},
        {"Shift+`", SDLK_BACKQUOTE, SDL_SCANCODE_GRAVE, shift, 0x297E},
        {"Shift+'", SDLK_QUOTE, SDL_SCANCODE_APOSTROPHE, shift, 0x2822},
        {"Shift+=", SDLK_EQUALS, SDL_SCANCODE_EQUALS, shift, 0x0D2B},
        {"Shift+;", SDLK_SEMICOLON, SDL_SCANCODE_SEMICOLON, shift, 0x273A},
        {"space", SDLK_SPACE, SDL_SCANCODE_SPACE, none, 0x3920},
        {"Shift+space", SDLK_SPACE, SDL_SCANCODE_SPACE, shift, 0x3920},
    });
}

TEST(WindowKeys, EditingKeysAndControlCharacters) {
    check({
        {"Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, none, 0x1C0D},
        {"Shift+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, shift, 0x1C0D},
        {"Ctrl+Enter", SDLK_RETURN, SDL_SCANCODE_RETURN, ctrl, 0x1C0A},
        {"Backspace", SDLK_BACKSPACE, SDL_SCANCODE_BACKSPACE, none, 0x0E08},
        {"Esc", SDLK_ESCAPE, SDL_SCANCODE_ESCAPE, none, 0x011B},
        {"Tab", SDLK_TAB, SDL_SCANCODE_TAB, none, 0x0F09},
        {"Shift+Tab", SDLK_TAB, SDL_SCANCODE_TAB, shift, 0x0F00},
        {"Ctrl+a", SDLK_a, SDL_SCANCODE_A, ctrl, 0x1E01},
        {"Ctrl+z", SDLK_z, SDL_SCANCODE_Z, ctrl, 0x2C1A},
        {"Ctrl+Shift+c", SDLK_c, SDL_SCANCODE_C, ctrl | shift, 0x2E03},
        {"Ctrl+Caps c", SDLK_c, SDL_SCANCODE_C, KMOD_RCTRL | caps, 0x2E03},
        {"Ctrl+[", SDLK_LEFTBRACKET, SDL_SCANCODE_LEFTBRACKET, ctrl, 0x1A1B},
        {"Ctrl+1 gives nothing", SDLK_1, SDL_SCANCODE_1, ctrl, 0},
        {"Ctrl+/ gives nothing", SDLK_SLASH, SDL_SCANCODE_SLASH, ctrl, 0},
        {"Alt+x", SDLK_x, SDL_SCANCODE_X, alt, 0x2D00},
        {"Alt+1 gives nothing", SDLK_1, SDL_SCANCODE_1, alt, 0},
    });
}

TEST(WindowKeys, KeypadGivesDigitsWhateverNumLockSays) {
    // With NumLock off some platforms report the keypad as cursor keys; the
    // physical key decides.
    check({
        {"KP8 NumLock on", SDLK_KP_8, SDL_SCANCODE_KP_8, num, 0x4838},
        {"KP8 NumLock off", SDLK_KP_8, SDL_SCANCODE_KP_8, none, 0x4838},
        {"KP8 reported as Up", SDLK_UP, SDL_SCANCODE_KP_8, none, 0x4838},
        {"Shift+KP8", SDLK_KP_8, SDL_SCANCODE_KP_8, shift | num, 0x4838},
        {"KP0", SDLK_KP_0, SDL_SCANCODE_KP_0, none, 0x5230},
        {"KP1", SDLK_KP_1, SDL_SCANCODE_KP_1, none, 0x4F31},
        {"KP5", SDLK_KP_5, SDL_SCANCODE_KP_5, none, 0x4C35},
        {"KP9", SDLK_KP_9, SDL_SCANCODE_KP_9, none, 0x4939},
        {"KP.", SDLK_KP_PERIOD, SDL_SCANCODE_KP_PERIOD, none, 0x532E},
        {"KP. reported as Delete", SDLK_DELETE, SDL_SCANCODE_KP_PERIOD, none, 0x532E},
        {"KP+", SDLK_KP_PLUS, SDL_SCANCODE_KP_PLUS, none, 0x4E2B},
        {"KP-", SDLK_KP_MINUS, SDL_SCANCODE_KP_MINUS, none, 0x4A2D},
        {"KP*", SDLK_KP_MULTIPLY, SDL_SCANCODE_KP_MULTIPLY, none, 0x372A},
        {"KP/", SDLK_KP_DIVIDE, SDL_SCANCODE_KP_DIVIDE, none, 0x352F},
        {"KP Enter", SDLK_KP_ENTER, SDL_SCANCODE_KP_ENTER, none, 0x1C0D},
    });
}

TEST(WindowKeys, KeysWithoutACharacterGiveTheirScanCode) {
    check({
        {"Up", SDLK_UP, SDL_SCANCODE_UP, none, 0x4800},
        {"Down", SDLK_DOWN, SDL_SCANCODE_DOWN, none, 0x5000},
        {"Left", SDLK_LEFT, SDL_SCANCODE_LEFT, none, 0x4B00},
        {"Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, num, 0x4D00},
        {"Shift+Right", SDLK_RIGHT, SDL_SCANCODE_RIGHT, shift, 0x4D00},
        {"Home", SDLK_HOME, SDL_SCANCODE_HOME, none, 0x4700},
        {"End", SDLK_END, SDL_SCANCODE_END, none, 0x4F00},
        {"PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, none, 0x4900},
        {"PgDn", SDLK_PAGEDOWN, SDL_SCANCODE_PAGEDOWN, none, 0x5100},
        {"Ins", SDLK_INSERT, SDL_SCANCODE_INSERT, none, 0x5200},
        {"Del", SDLK_DELETE, SDL_SCANCODE_DELETE, none, 0x5300},
        {"Ctrl+Left", SDLK_LEFT, SDL_SCANCODE_LEFT, ctrl, 0x7300},
        {"Ctrl+PgUp", SDLK_PAGEUP, SDL_SCANCODE_PAGEUP, ctrl, 0x8400},
        {"Ctrl+Up gives nothing", SDLK_UP, SDL_SCANCODE_UP, ctrl, 0},
        {"F1", SDLK_F1, SDL_SCANCODE_F1, none, 0x3B00},
        {"F5", SDLK_F5, SDL_SCANCODE_F5, none, 0x3F00},
        {"F10", SDLK_F10, SDL_SCANCODE_F10, none, 0x4400},
        {"Shift+F1", SDLK_F1, SDL_SCANCODE_F1, shift, 0x5400},
        {"Ctrl+F2", SDLK_F2, SDL_SCANCODE_F2, ctrl, 0x5F00},
        {"Alt+F10", SDLK_F10, SDL_SCANCODE_F10, alt, 0x7100},
        {"F11 gives nothing", SDLK_F11, SDL_SCANCODE_F11, none, 0},
        {"Shift alone", SDLK_LSHIFT, SDL_SCANCODE_LSHIFT, shift, 0},
        {"Ctrl alone", SDLK_RCTRL, SDL_SCANCODE_RCTRL, ctrl, 0},
        {"Caps Lock", SDLK_CAPSLOCK, SDL_SCANCODE_CAPSLOCK, caps, 0},
        {"Num Lock", SDLK_NUMLOCKCLEAR, SDL_SCANCODE_NUMLOCKCLEAR, num, 0},
        {"Print Screen", SDLK_PRINTSCREEN, SDL_SCANCODE_PRINTSCREEN, none, 0},
    });
}

TEST(WindowKeys, OtherLayouts) {
    // The character follows the host layout where it is ASCII; the scan
    // code is the physical key's.
    check({
        {"AZERTY a (US q key)", SDLK_a, SDL_SCANCODE_Q, none, 0x1061},
        {"AZERTY Shift+a", SDLK_a, SDL_SCANCODE_Q, shift, 0x1041},
        {"QWERTZ z (US y key)", SDLK_z, SDL_SCANCODE_Y, none, 0x157A},
        {"QWERTZ Ctrl+z", SDLK_z, SDL_SCANCODE_Y, ctrl, 0x151A},
        {"German o-umlaut: US ;", 0xF6, SDL_SCANCODE_SEMICOLON, none, 0x273B},
        {"German Shift+o-umlaut: US :", 0xF6, SDL_SCANCODE_SEMICOLON, shift, 0x273A},
        {"Cyrillic letter: US letter", 0x0444, SDL_SCANCODE_A, caps, 0x1E41},
        {"non-ASCII on an unknown key", 0xE9, SDL_SCANCODE_INTERNATIONAL1, none, 0},
    });
}

}  // namespace
