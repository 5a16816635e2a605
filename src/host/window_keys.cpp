#include "host/window_keys.h"

namespace host {

namespace {

std::uint16_t word(int scan, int ch) { return static_cast<std::uint16_t>((scan << 8) | (ch & 0xFF)); }

// The printable keys of the main block: physical key, PC scan code, and the
// characters a US keyboard gives plain and shifted.
struct Printable {
    SDL_Scancode key;
    std::uint8_t scan;
    char plain, shifted;
};

constexpr Printable printables[] = {
    {SDL_SCANCODE_GRAVE, 0x29, '`', '~'},
    {SDL_SCANCODE_1, 0x02, '1', '!'},
    {SDL_SCANCODE_2, 0x03, '2', '@'},
    {SDL_SCANCODE_3, 0x04, '3', '#'},
    {SDL_SCANCODE_4, 0x05, '4', '$'},
    {SDL_SCANCODE_5, 0x06, '5', '%'},
    {SDL_SCANCODE_6, 0x07, '6', '^'},
    {SDL_SCANCODE_7, 0x08, '7', '&'},
    {SDL_SCANCODE_8, 0x09, '8', '*'},
    {SDL_SCANCODE_9, 0x0A, '9', '('},
    {SDL_SCANCODE_0, 0x0B, '0', ')'},
    {SDL_SCANCODE_MINUS, 0x0C, '-', '_'},
    {SDL_SCANCODE_EQUALS, 0x0D, '=', '+'},
    {SDL_SCANCODE_Q, 0x10, 'q', 'Q'},
    {SDL_SCANCODE_W, 0x11, 'w', 'W'},
    {SDL_SCANCODE_E, 0x12, 'e', 'E'},
    {SDL_SCANCODE_R, 0x13, 'r', 'R'},
    {SDL_SCANCODE_T, 0x14, 't', 'T'},
    {SDL_SCANCODE_Y, 0x15, 'y', 'Y'},
    {SDL_SCANCODE_U, 0x16, 'u', 'U'},
    {SDL_SCANCODE_I, 0x17, 'i', 'I'},
    {SDL_SCANCODE_O, 0x18, 'o', 'O'},
    {SDL_SCANCODE_P, 0x19, 'p', 'P'},
    {SDL_SCANCODE_LEFTBRACKET, 0x1A, '[', '{'},
    {SDL_SCANCODE_RIGHTBRACKET, 0x1B, ']', '}'},
    {SDL_SCANCODE_A, 0x1E, 'a', 'A'},
    {SDL_SCANCODE_S, 0x1F, 's', 'S'},
    {SDL_SCANCODE_D, 0x20, 'd', 'D'},
    {SDL_SCANCODE_F, 0x21, 'f', 'F'},
    {SDL_SCANCODE_G, 0x22, 'g', 'G'},
    {SDL_SCANCODE_H, 0x23, 'h', 'H'},
    {SDL_SCANCODE_J, 0x24, 'j', 'J'},
    {SDL_SCANCODE_K, 0x25, 'k', 'K'},
    {SDL_SCANCODE_L, 0x26, 'l', 'L'},
    {SDL_SCANCODE_SEMICOLON, 0x27, ';', ':'},
    {SDL_SCANCODE_APOSTROPHE, 0x28, '\'', '"'},
    {SDL_SCANCODE_BACKSLASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_NONUSHASH, 0x2B, '\\', '|'},
    {SDL_SCANCODE_Z, 0x2C, 'z', 'Z'},
    {SDL_SCANCODE_X, 0x2D, 'x', 'X'},
    {SDL_SCANCODE_C, 0x2E, 'c', 'C'},
    {SDL_SCANCODE_V, 0x2F, 'v', 'V'},
    {SDL_SCANCODE_B, 0x30, 'b', 'B'},
    {SDL_SCANCODE_N, 0x31, 'n', 'N'},
    {SDL_SCANCODE_M, 0x32, 'm', 'M'},
    {SDL_SCANCODE_COMMA, 0x33, ',', '<'},
    {SDL_SCANCODE_PERIOD, 0x34, '.', '>'},
    {SDL_SCANCODE_SLASH, 0x35, '/', '?'},
    {SDL_SCANCODE_NONUSBACKSLASH, 0x56, '\\', '|'},
    {SDL_SCANCODE_SPACE, 0x39, ' ', ' '},
};

const Printable* printable_at(SDL_Scancode key) {
    for (const auto& p : printables)
        if (p.key == key) return &p;
    return nullptr;
}

const Printable* printable_for(char plain) {
    for (const auto& p : printables)
        if (p.plain == plain) return &p;
    return nullptr;
}

// Keys without a character: scan codes plain, and with Ctrl where INT 16h
// function 0 reports them (0: the BIOS drops the combination).
struct Special {
    SDL_Scancode key;
    std::uint8_t plain, ctrl;
};

constexpr Special specials[] = {
    {SDL_SCANCODE_UP, 0x48, 0},       {SDL_SCANCODE_DOWN, 0x50, 0},
    {SDL_SCANCODE_LEFT, 0x4B, 0x73},  {SDL_SCANCODE_RIGHT, 0x4D, 0x74},
    {SDL_SCANCODE_HOME, 0x47, 0x77},  {SDL_SCANCODE_END, 0x4F, 0x75},
    {SDL_SCANCODE_PAGEUP, 0x49, 0x84}, {SDL_SCANCODE_PAGEDOWN, 0x51, 0x76},
    {SDL_SCANCODE_INSERT, 0x52, 0},   {SDL_SCANCODE_DELETE, 0x53, 0},
};

// The keypad, NumLock on for good: the digit keys carry the scan codes of
// the cursor keys they share.
struct Pad {
    SDL_Scancode key;
    std::uint8_t scan;
    char ch;
};

constexpr Pad pad[] = {
    {SDL_SCANCODE_KP_0, 0x52, '0'},     {SDL_SCANCODE_KP_1, 0x4F, '1'},
    {SDL_SCANCODE_KP_2, 0x50, '2'},     {SDL_SCANCODE_KP_3, 0x51, '3'},
    {SDL_SCANCODE_KP_4, 0x4B, '4'},     {SDL_SCANCODE_KP_5, 0x4C, '5'},
    {SDL_SCANCODE_KP_6, 0x4D, '6'},     {SDL_SCANCODE_KP_7, 0x47, '7'},
    {SDL_SCANCODE_KP_8, 0x48, '8'},     {SDL_SCANCODE_KP_9, 0x49, '9'},
    {SDL_SCANCODE_KP_PERIOD, 0x53, '.'}, {SDL_SCANCODE_KP_PLUS, 0x4E, '+'},
    {SDL_SCANCODE_KP_MINUS, 0x4A, '-'}, {SDL_SCANCODE_KP_MULTIPLY, 0x37, '*'},
    {SDL_SCANCODE_KP_DIVIDE, 0x35, '/'}, {SDL_SCANCODE_KP_ENTER, 0x1C, '\r'},
};

std::uint16_t function_key(int n, bool alt, bool ctrl, bool shift) {
    // F1..F10: 3B..44 plain, 54..5D shifted, 5E..67 with Ctrl, 68..71 with Alt.
    int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return word(base + n, 0);
}

std::uint16_t control_char(const Printable& p) {
    if (p.plain >= 'a' && p.plain <= 'z') return word(p.scan, p.plain - 'a' + 1);
    switch (p.plain) {
    case '[': return word(p.scan, 27);
    case '\\': return word(p.scan, 28);
    case ']': return word(p.scan, 29);
    case '6': return word(p.scan, 30);
    case '-': return word(p.scan, 31);
    case '2': return word(p.scan, 0);  // NUL: reads as an extended key 3
    case ' ': return word(p.scan, ' ');
    default: return 0;
    }
}

}  // namespace

std::uint16_t bios_key(SDL_Keycode sym, SDL_Scancode scan, std::uint16_t mod) {
    const bool shift = mod & KMOD_SHIFT;
    const bool ctrl = mod & KMOD_CTRL;
    const bool alt = mod & KMOD_ALT;
    const bool caps = mod & KMOD_CAPS;

    for (const auto& p : pad)
        if (p.key == scan) return word(p.scan, p.ch);

    switch (scan) {
    case SDL_SCANCODE_RETURN: return ctrl ? word(0x1C, '\n') : word(0x1C, '\r');
    case SDL_SCANCODE_BACKSPACE: return ctrl ? word(0x0E, 0x7F) : word(0x0E, '\b');
    case SDL_SCANCODE_ESCAPE: return word(0x01, 27);
    case SDL_SCANCODE_TAB:
        if (ctrl || alt) return 0;
        return shift ? word(0x0F, 0) : word(0x0F, '\t');
    default: break;
    }
    if (scan >= SDL_SCANCODE_F1 && scan <= SDL_SCANCODE_F10)
        return function_key(scan - SDL_SCANCODE_F1, alt, ctrl, shift);
    for (const auto& s : specials) {
        if (s.key != scan) continue;
        if (alt) return 0;
        if (ctrl) return s.ctrl ? word(s.ctrl, 0) : 0;
        return word(s.plain, 0);
    }

    // A printable key: the layout's character if it is plain ASCII, else the
    // US one at that position.
    const Printable* at = printable_at(scan);
    const Printable* key = nullptr;
    char plain = 0;
    if (sym >= 0x20 && sym < 0x7F) {
        plain = static_cast<char>(sym);
        key = printable_for(plain);
    } else if (at) {
        plain = at->plain;
        key = at;
    }
    if (!plain) return 0;
    const int pc_scan = at ? at->scan : key ? key->scan : 0;

    const bool letter = plain >= 'a' && plain <= 'z';
    if (alt) {
        if (ctrl || !letter) return 0;
        return word(pc_scan, 0);
    }
    if (ctrl) {
        if (!key) return 0;
        std::uint16_t w = control_char(*key);
        return w ? word(pc_scan, w & 0xFF) : 0;
    }
    char ch = plain;
    if (letter) {
        if (shift != caps) ch = static_cast<char>(plain - 'a' + 'A');
    } else if (shift && key) {
        ch = key->shifted;
    }
    return word(pc_scan, ch);
}

}  // namespace host
