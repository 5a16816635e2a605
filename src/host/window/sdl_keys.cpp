// SDL's names for the keys, to the PC keys of the shared translation.
#include "host/window/sdl_keys.h"

namespace host {

namespace {

// One SDL scancode and the PC key it stands for.
struct SdlKey {
    SDL_Scancode sdl;
    PcKey key;
};

// Keys outside the runs that pc_key_of_sdl computes. The flag separates keys sharing a code: the
// up arrow is {0x48, true}, keypad 8 is {0x48}; Return and keypad Enter differ the same way. Two
// scancodes may give one PC key, as both 0x2B entries do.
constexpr SdlKey sdl_keys[] = {
    {SDL_SCANCODE_GRAVE, {0x29}},      {SDL_SCANCODE_MINUS, {0x0C}},
    {SDL_SCANCODE_EQUALS, {0x0D}},     {SDL_SCANCODE_LEFTBRACKET, {0x1A}},
    {SDL_SCANCODE_RIGHTBRACKET, {0x1B}}, {SDL_SCANCODE_SEMICOLON, {0x27}},
    {SDL_SCANCODE_APOSTROPHE, {0x28}}, {SDL_SCANCODE_BACKSLASH, {0x2B}},
    {SDL_SCANCODE_NONUSHASH, {0x2B}},  {SDL_SCANCODE_NONUSBACKSLASH, {0x56}},
    {SDL_SCANCODE_COMMA, {0x33}},      {SDL_SCANCODE_PERIOD, {0x34}},
    {SDL_SCANCODE_SLASH, {0x35}},      {SDL_SCANCODE_SPACE, {0x39}},
    {SDL_SCANCODE_RETURN, {0x1C}},     {SDL_SCANCODE_BACKSPACE, {0x0E}},
    {SDL_SCANCODE_ESCAPE, {0x01}},     {SDL_SCANCODE_TAB, {0x0F}},
    {SDL_SCANCODE_UP, {0x48, true}},   {SDL_SCANCODE_DOWN, {0x50, true}},
    {SDL_SCANCODE_LEFT, {0x4B, true}}, {SDL_SCANCODE_RIGHT, {0x4D, true}},
    {SDL_SCANCODE_HOME, {0x47, true}}, {SDL_SCANCODE_END, {0x4F, true}},
    {SDL_SCANCODE_PAGEUP, {0x49, true}}, {SDL_SCANCODE_PAGEDOWN, {0x51, true}},
    {SDL_SCANCODE_INSERT, {0x52, true}}, {SDL_SCANCODE_DELETE, {0x53, true}},
    {SDL_SCANCODE_KP_0, {0x52}},       {SDL_SCANCODE_KP_1, {0x4F}},
    {SDL_SCANCODE_KP_2, {0x50}},       {SDL_SCANCODE_KP_3, {0x51}},
    {SDL_SCANCODE_KP_4, {0x4B}},       {SDL_SCANCODE_KP_5, {0x4C}},
    {SDL_SCANCODE_KP_6, {0x4D}},       {SDL_SCANCODE_KP_7, {0x47}},
    {SDL_SCANCODE_KP_8, {0x48}},       {SDL_SCANCODE_KP_9, {0x49}},
    {SDL_SCANCODE_KP_PERIOD, {0x53}},  {SDL_SCANCODE_KP_PLUS, {0x4E}},
    {SDL_SCANCODE_KP_MINUS, {0x4A}},   {SDL_SCANCODE_KP_MULTIPLY, {0x37}},
    {SDL_SCANCODE_KP_DIVIDE, {0x35, true}}, {SDL_SCANCODE_KP_ENTER, {0x1C, true}},
};

// SDL numbers letters alphabetically, so the offset from A yields the character, and row_key_of
// finds its key.
PcKey pc_key_of_sdl(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return row_key_of(static_cast<char>('a' + (sc - SDL_SCANCODE_A)));
    // SDL puts 0 after 9, so 1 gives 0x02 and 0 gives 0x0B.
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0)
        return {static_cast<std::uint8_t>(0x02 + (sc - SDL_SCANCODE_1)), false};
    // F1 gives 0x3B and F10 0x44. F11 and F12 are left out of the run and of the table, so they
    // end as the empty key.
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F10)
        return {static_cast<std::uint8_t>(0x3B + (sc - SDL_SCANCODE_F1)), false};
    for (const auto& k : sdl_keys)
        if (k.sdl == sc) return k.key;
    // A value-initialised PcKey stands for a key with no counterpart here, the shift and control
    // keys among them.
    return {};
}

struct SdlName {
    SDL_Scancode sdl;
    const char* name;
};

// Names for keys outside the letter, digit and keypad digit runs. A key missing here, such as
// Escape, has no name.
constexpr SdlName sdl_names[] = {
    {SDL_SCANCODE_SPACE, "space"},       {SDL_SCANCODE_RETURN, "return"},     {SDL_SCANCODE_TAB, "tab"},
    {SDL_SCANCODE_BACKSPACE, "backspace"}, {SDL_SCANCODE_UP, "up"},           {SDL_SCANCODE_DOWN, "down"},
    {SDL_SCANCODE_LEFT, "left"},         {SDL_SCANCODE_RIGHT, "right"},       {SDL_SCANCODE_LSHIFT, "left_shift"},
    {SDL_SCANCODE_RSHIFT, "right_shift"}, {SDL_SCANCODE_LCTRL, "left_ctrl"},  {SDL_SCANCODE_RCTRL, "right_ctrl"},
    {SDL_SCANCODE_LALT, "left_alt"},     {SDL_SCANCODE_RALT, "right_alt"},    {SDL_SCANCODE_COMMA, "comma"},
    {SDL_SCANCODE_PERIOD, "period"},     {SDL_SCANCODE_SLASH, "slash"},       {SDL_SCANCODE_SEMICOLON, "semicolon"},
    {SDL_SCANCODE_KP_PERIOD, "kp_period"}, {SDL_SCANCODE_KP_PLUS, "kp_plus"}, {SDL_SCANCODE_KP_MINUS, "kp_minus"},
};

}  // namespace

// The strings are static, so callers may keep the pointer; they must expect nullptr for an unnamed
// key.
const char* host_key_name(SDL_Scancode sc) {
    static const char* const letters[] = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m",
                                          "n", "o", "p", "q", "r", "s", "t", "u", "v", "w", "x", "y", "z"};
    // The order follows SDL's scancodes, with 0 last, because the offset from 1 is the index; the
    // keypad's names below do likewise.
    static const char* const digits[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "0"};
    static const char* const keypad[] = {"kp_1", "kp_2", "kp_3", "kp_4", "kp_5",
                                         "kp_6", "kp_7", "kp_8", "kp_9", "kp_0"};
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z) return letters[sc - SDL_SCANCODE_A];
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return digits[sc - SDL_SCANCODE_1];
    if (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) return keypad[sc - SDL_SCANCODE_KP_1];
    for (const auto& k : sdl_names)
        if (k.sdl == sc) return k.name;
    return nullptr;
}

std::uint16_t bios_key(SDL_Keycode sym, SDL_Scancode scan, std::uint16_t mod) {
    // Only printable ASCII passes as the layout's character. Return (0x0D), Delete (0x7F), the
    // arrows and accented letters give 0, leaving the PC key to tell them apart.
    const char layout = sym >= 0x20 && sym < 0x7F ? static_cast<char>(sym) : 0;
    // Calls the overload that takes a PcKey, not itself. Each mask covers the left and right key
    // alike, and the flags go in the order shift, ctrl, alt, caps lock.
    return bios_key(pc_key_of_sdl(scan), layout,
                    {(mod & KMOD_SHIFT) != 0, (mod & KMOD_CTRL) != 0, (mod & KMOD_ALT) != 0, (mod & KMOD_CAPS) != 0});
}

}  // namespace host
