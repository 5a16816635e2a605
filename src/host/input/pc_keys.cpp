/*
 * Turns a key press into the 16-bit word a BIOS keyboard read would return, scan code in the high
 * byte and character in the low, with 0 for a key that yields nothing. A DOM event enters through
 * bios_key_dom, which finds the physical key from its code and recovers an unshifted character
 * from its key text, then hands both to bios_key. That tries the keypad, then the fixed, function
 * and cursor keys, and last the printable ones, so an earlier stage hides a later one. The tables
 * are constant and nothing is kept between calls.
 */
#include "host/input/pc_keys.h"

#include <cstring>

namespace host {

namespace {

// The mask stops a negative char from sign-extending over the scan code. word(0x1E, 'a') is
// 0x1E61.
std::uint16_t word(int scan, int ch) { return static_cast<std::uint16_t>((scan << 8) | (ch & 0xFF)); }

// The printable keys of the main block: PC scan code, and the characters a
// US keyboard gives plain and shifted.
struct Printable {
    std::uint8_t scan;
    char plain, shifted;
};

// Backslash appears twice, at 0x2B and 0x56. A search by character stops at the first, so 0x2B
// must stay ahead of 0x56.
constexpr Printable printables[] = {
    {0x29, '`', '~'},  {0x02, '1', '!'},  {0x03, '2', '@'},  {0x04, '3', '#'},   {0x05, '4', '$'},
    {0x06, '5', '%'},  {0x07, '6', '^'},  {0x08, '7', '&'},  {0x09, '8', '*'},   {0x0A, '9', '('},
    {0x0B, '0', ')'},  {0x0C, '-', '_'},  {0x0D, '=', '+'},  {0x10, 'q', 'Q'},   {0x11, 'w', 'W'},
    {0x12, 'e', 'E'},  {0x13, 'r', 'R'},  {0x14, 't', 'T'},  {0x15, 'y', 'Y'},   {0x16, 'u', 'U'},
    {0x17, 'i', 'I'},  {0x18, 'o', 'O'},  {0x19, 'p', 'P'},  {0x1A, '[', '{'},   {0x1B, ']', '}'},
    {0x1E, 'a', 'A'},  {0x1F, 's', 'S'},  {0x20, 'd', 'D'},  {0x21, 'f', 'F'},   {0x22, 'g', 'G'},
    {0x23, 'h', 'H'},  {0x24, 'j', 'J'},  {0x25, 'k', 'K'},  {0x26, 'l', 'L'},   {0x27, ';', ':'},
    {0x28, '\'', '"'}, {0x2B, '\\', '|'}, {0x2C, 'z', 'Z'},  {0x2D, 'x', 'X'},   {0x2E, 'c', 'C'},
    {0x2F, 'v', 'V'},  {0x30, 'b', 'B'},  {0x31, 'n', 'N'},  {0x32, 'm', 'M'},   {0x33, ',', '<'},
    {0x34, '.', '>'},  {0x35, '/', '?'},  {0x56, '\\', '|'}, {0x39, ' ', ' '},
};

const Printable* printable_at(PcKey key) {
    // Extended 0x35 is the keypad's slash, not the main block's, so an extended key must not match
    // here.
    if (key.ext) return nullptr;
    for (const auto& p : printables)
        if (p.scan == key.scan) return &p;
    return nullptr;
}

// Matches unshifted characters only: '!' or 'A' finds nothing.
const Printable* printable_for(char plain) {
    for (const auto& p : printables)
        if (p.plain == plain) return &p;
    return nullptr;
}

// Keys without a character (the cursor block): scan codes plain, and with
// Ctrl where INT 16h function 0 reports them (0: the BIOS drops it).
struct Special {
    std::uint8_t plain, ctrl;
};

constexpr Special specials[] = {
    {0x48, 0}, {0x50, 0}, {0x4B, 0x73}, {0x4D, 0x74}, {0x47, 0x77},
    {0x4F, 0x75}, {0x49, 0x84}, {0x51, 0x76}, {0x52, 0}, {0x53, 0},
};

// The keypad, NumLock on for good: the digit keys carry the scan codes of
// the cursor keys they share.
struct Pad {
    PcKey key;
    char ch;
};

// Scan code and ext must both match: 0x48 without ext is the keypad's 8, with it the Up arrow.
constexpr Pad pad[] = {
    {{0x52, false}, '0'}, {{0x4F, false}, '1'}, {{0x50, false}, '2'}, {{0x51, false}, '3'},
    {{0x4B, false}, '4'}, {{0x4C, false}, '5'}, {{0x4D, false}, '6'}, {{0x47, false}, '7'},
    {{0x48, false}, '8'}, {{0x49, false}, '9'}, {{0x53, false}, '.'}, {{0x4E, false}, '+'},
    {{0x4A, false}, '-'}, {{0x37, false}, '*'}, {{0x35, true}, '/'},  {{0x1C, true}, '\r'},
};

// n counts from 0 for F1, and Alt outranks Ctrl, which outranks Shift. Shift+F3 is 0x54 + 2,
// giving 0x5600.
std::uint16_t function_key(int n, bool alt, bool ctrl, bool shift) {
    // F1..F10: 3B..44 plain, 54..5D shifted, 5E..67 with Ctrl, 68..71 with Alt.
    int base = alt ? 0x68 : ctrl ? 0x5E : shift ? 0x54 : 0x3B;
    return word(base + n, 0);
}

// The word for Ctrl with this key, or 0 if there is none. Ctrl+C gives 0x2E03. Ctrl+2 has
// character 0 but still a nonzero word, 0x0300, so callers must test the whole word.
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

bool same(PcKey a, PcKey b) { return a.scan == b.scan && a.ext == b.ext; }

}  // namespace

std::uint16_t bios_key(PcKey k, char layout_char, KeyMods mods) {
    const bool shift = mods.shift, ctrl = mods.ctrl, alt = mods.alt, caps = mods.caps;

    // Modifiers are not looked at here, so a keypad key gives the same word whatever is held.
    for (const auto& p : pad)
        if (same(p.key, k)) return word(p.key.scan, p.ch);

    if (!k.ext) {
        switch (k.scan) {
        case 0x1C: return ctrl ? word(0x1C, '\n') : word(0x1C, '\r');
        case 0x0E: return ctrl ? word(0x0E, 0x7F) : word(0x0E, '\b');
        case 0x01: return word(0x01, 27);
        case 0x0F:
            if (ctrl || alt) return 0;
            return shift ? word(0x0F, 0) : word(0x0F, '\t');
        default: break;
        }
        if (k.scan >= 0x3B && k.scan <= 0x44) return function_key(k.scan - 0x3B, alt, ctrl, shift);
    } else {
        for (const auto& s : specials) {
            if (s.plain != k.scan) continue;
            // Alt is tested first, so Ctrl+Alt+Left gives 0 while Ctrl+Left gives 0x7300. Shift
            // changes nothing.
            if (alt) return 0;
            if (ctrl) return s.ctrl ? word(s.ctrl, 0) : 0;
            return word(s.plain, 0);
        }
    }

    // A printable key: the layout's character if it is plain ASCII, else the
    // US one at that position.
    const Printable* at = printable_at(k);
    // at is the entry for the physical position, key the entry for the character. They differ on
    // other layouts: 'z' on scan 0x15 has at on the US y and key on the US z, and gives 0x157A.
    const Printable* key = nullptr;
    char plain = 0;
    if (layout_char >= 0x20 && layout_char < 0x7F) {
        plain = layout_char;
        key = printable_for(plain);
    } else if (at) {
        plain = at->plain;
        key = at;
    }
    if (!plain) return 0;
    // The physical position wins. A key without one borrows the US position of its character, and
    // if that is missing too the scan code is 0.
    const int pc_scan = at ? at->scan : key ? key->scan : 0;

    // Letters must arrive in lower case: an 'A' here would count as a sign, and Alt would drop it.
    const bool letter = plain >= 'a' && plain <= 'z';
    if (alt) {
        if (ctrl || !letter) return 0;
        return word(pc_scan, 0);
    }
    if (ctrl) {
        if (!key) return 0;
        // control_char works from the US entry, so its scan code is replaced by the physical one:
        // 'z' on 0x15 turns 0x2C1A into 0x151A.
        std::uint16_t w = control_char(*key);
        return w ? word(pc_scan, w & 0xFF) : 0;
    }
    char ch = plain;
    if (letter) {
        // Shift and Caps Lock cancel each other, and Caps Lock touches letters only.
        if (shift != caps) ch = static_cast<char>(plain - 'a' + 'A');
    } else if (shift && key) {
        // The shifted sign belongs to the character, not the position: '-' becomes '_' wherever
        // the layout puts it.
        ch = key->shifted;
    }
    return word(pc_scan, ch);
}

// --- the DOM's names for the keys ---

namespace {

struct Named {
    const char* code;
    PcKey key;
};

// An entry without a second value has ext false. That flag alone separates ArrowUp from Numpad8.
constexpr Named dom_keys[] = {
    {"Backquote", {0x29}},      {"Minus", {0x0C}},          {"Equal", {0x0D}},
    {"BracketLeft", {0x1A}},    {"BracketRight", {0x1B}},   {"Semicolon", {0x27}},
    {"Quote", {0x28}},          {"Backslash", {0x2B}},      {"IntlBackslash", {0x56}},
    {"Comma", {0x33}},          {"Period", {0x34}},         {"Slash", {0x35}},
    {"Space", {0x39}},          {"Enter", {0x1C}},          {"Backspace", {0x0E}},
    {"Escape", {0x01}},         {"Tab", {0x0F}},            {"ArrowUp", {0x48, true}},
    {"ArrowDown", {0x50, true}}, {"ArrowLeft", {0x4B, true}}, {"ArrowRight", {0x4D, true}},
    {"Home", {0x47, true}},     {"End", {0x4F, true}},      {"PageUp", {0x49, true}},
    {"PageDown", {0x51, true}}, {"Insert", {0x52, true}},   {"Delete", {0x53, true}},
    {"Numpad0", {0x52}},        {"Numpad1", {0x4F}},        {"Numpad2", {0x50}},
    {"Numpad3", {0x51}},        {"Numpad4", {0x4B}},        {"Numpad5", {0x4C}},
    {"Numpad6", {0x4D}},        {"Numpad7", {0x47}},        {"Numpad8", {0x48}},
    {"Numpad9", {0x49}},        {"NumpadDecimal", {0x53}},  {"NumpadAdd", {0x4E}},
    {"NumpadSubtract", {0x4A}}, {"NumpadMultiply", {0x37}}, {"NumpadDivide", {0x35, true}},
    {"NumpadEnter", {0x1C, true}},
};

}  // namespace

// Letters and digits by their rows on the PC keyboard.
PcKey row_key_of(char c) {
    static constexpr struct {
        const char* keys;
        std::uint8_t first;
    } rows[] = {{"1234567890", 0x02}, {"qwertyuiop", 0x10}, {"asdfghjkl", 0x1E}, {"zxcvbnm", 0x2C}};
    // Scan codes run on along a row, so 'd', third in its row, is 0x1E + 2 = 0x20. strchr also
    // finds the terminating zero, hence the test of c.
    for (const auto& r : rows)
        if (const char* p = std::strchr(r.keys, c); p && c)
            return {static_cast<std::uint8_t>(r.first + (p - r.keys)), false};
    return {};
}

PcKey pc_key_of_dom_code(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return row_key_of(static_cast<char>(code[3] - 'A' + 'a'));
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9') return row_key_of(code[5]);
    if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
        int n = 0;
        // A non-digit sets n to 99, and a digit after it only makes it larger, so the range test
        // below refuses both "Fx" and "Fx1".
        for (char c : code.substr(1)) n = c >= '0' && c <= '9' ? n * 10 + (c - '0') : 99;
        if (n >= 1 && n <= 10) return {static_cast<std::uint8_t>(0x3B + n - 1), false};
        return {};
    }
    for (const auto& n : dom_keys)
        if (code == n.code) return n.key;
    return {};
}

std::uint16_t bios_key_dom(std::string_view code, std::string_view key, KeyMods mods) {
    // key carries the layout's character already shifted; only a letter
    // tells its unshifted form, and any character while no Shift is held.
    char layout = 0;
    // Names such as "Enter" and characters of several UTF-8 bytes leave layout at 0. So does '@'
    // typed with Shift: bios_key then takes the US pair at the key, and Digit2 gives 0x0340.
    if (key.size() == 1 && key[0] >= 0x20 && key[0] < 0x7F) {
        const char c = key[0];
        if (c >= 'A' && c <= 'Z')
            layout = static_cast<char>(c - 'A' + 'a');
        else if ((c >= 'a' && c <= 'z') || !mods.shift)
            layout = c;
    }
    return bios_key(pc_key_of_dom_code(code), layout, mods);
}

}  // namespace host
