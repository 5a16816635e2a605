// The page's key events (DOM code + key) reach the same BIOS words as the
// window's.
#include "host/input/pc_keys.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace {

struct Case {
    const char* what;
    const char* code;
    const char* key;
    host::KeyMods mods;
    std::uint16_t want;
};

constexpr host::KeyMods none{}, shift{true, false, false, false}, ctrl{false, true, false, false},
    alt{false, false, true, false}, caps{false, false, false, true};

TEST(WebKeys, DomEventsGiveTheWindowsWords) {
    const Case cases[] = {
        {"a", "KeyA", "a", none, 0x1E61},
        {"Shift+a", "KeyA", "A", shift, 0x1E41},
        {"Caps a", "KeyA", "A", caps, 0x1E41},
        {"Shift+1: the shifted key tells nothing, the US rule does", "Digit1", "!", shift, 0x0221},
        {"Shift+/", "Slash", "?", shift, 0x353F},
        {"Ctrl+c", "KeyC", "c", ctrl, 0x2E03},
        {"Alt+x", "KeyX", "x", alt, 0x2D00},
        {"Enter", "Enter", "Enter", none, 0x1C0D},
        {"Backspace", "Backspace", "Backspace", none, 0x0E08},
        {"Esc", "Escape", "Escape", none, 0x011B},
        {"Numpad8 with NumLock on", "Numpad8", "8", none, 0x4838},
        {"Numpad8 with NumLock off", "Numpad8", "ArrowUp", none, 0x4838},
        {"Numpad5 with NumLock off", "Numpad5", "Clear", none, 0x4C35},
        {"NumpadEnter", "NumpadEnter", "Enter", none, 0x1C0D},
        {"NumpadDivide", "NumpadDivide", "/", none, 0x352F},
        {"ArrowUp", "ArrowUp", "ArrowUp", none, 0x4800},
        {"Ctrl+ArrowLeft", "ArrowLeft", "ArrowLeft", ctrl, 0x7300},
        {"Delete is not the keypad's", "Delete", "Delete", none, 0x5300},
        {"F1", "F1", "F1", none, 0x3B00},
        {"Shift+F10", "F10", "F10", shift, 0x5D00},
        {"F11 gives nothing", "F11", "F11", none, 0},
        {"F1 with a stray digit", "F1x", "F1", none, 0},
        {"Shift alone", "ShiftLeft", "Shift", shift, 0},
        {"AZERTY a on the US q key", "KeyQ", "a", none, 0x1061},
        {"German o-umlaut: US ;", "Semicolon", "\xC3\xB6", none, 0x273B},
        {"unknown key", "Lang1", "x", none, 0x2D78},
        {"unknown key, no character", "Lang2", "Unidentified", none, 0},
    };
    for (const auto& c : cases) {
        char got[8], want[8];
        std::snprintf(got, sizeof got, "%04X", host::bios_key_dom(c.code, c.key, c.mods));
        std::snprintf(want, sizeof want, "%04X", c.want);
        EXPECT_STREQ(got, want) << c.what;
    }
}

}  // namespace
