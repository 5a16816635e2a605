#include "shell/keys.h"

#include "shell/platform/dos.h"

namespace bk {

int readkey() {
    const int c = getch();
    if (c != 0) return c;
    // A key word of all zeros has no scan code behind it: no waiting for one.
    return kbhit() ? extended_key | getch() : extended_key;
}

void waitkey() { readkey(); }

int cursor_digit(int key) {
    switch (key) {
    case key_end: return '1';
    case key_down: return '2';
    case key_pgdn: return '3';
    case key_left: return '4';
    case key_right: return '6';
    case key_home: return '7';
    case key_up: return '8';
    case key_pgup: return '9';
    default: return 0;
    }
}

std::int16_t step_after_frame(std::int16_t sp) {
    // Any step of -1 or less comes out of the next key's +4 raised to 3,
    // so going lower only counts towards a wrap around.
    return sp > -1 ? static_cast<std::int16_t>(sp - 1) : sp;
}

std::int16_t step_after_key(std::int16_t sp, std::uint16_t gunsize) {
    sp = static_cast<std::int16_t>(sp + 4);
    if (sp < 3) sp = 3;
    if (sp > gunsize / 2) sp = static_cast<std::int16_t>(gunsize / 2);
    return sp;
}

}  // namespace bk
