#include "shell/platform/console.h"

#include <cstdarg>
#include <cstdio>

#include "shell/platform/machine.h"

namespace pc {

void sound(unsigned hz) {
    Machine& mc = m();
    mc.charge(mc.costs().speaker);
    // The PIT divisor would not fit 16 bits; the BIOS-era sound() ignored these.
    if (hz <= 18) return;
    mc.set_speaker(static_cast<std::uint16_t>(pit_hz / hz));
}

void nosound() {
    Machine& mc = m();
    mc.charge(mc.costs().speaker);
    mc.set_speaker(0);
}

void delay(unsigned ms) { m().advance(static_cast<std::uint64_t>(ms) * 1'000'000ULL); }

int kbhit() {
    Machine& mc = m();
    mc.look_at_input();
    mc.charge(mc.costs().kbhit);
    ++mc.key_polls;
    return mc.key_waiting() ? 1 : 0;
}

int getch() {
    Machine& mc = m();
    mc.charge(mc.costs().getch);
    while (!mc.key_waiting()) {
        if (!mc.host()) throw Halt{1};
        mc.host()->key_wait(mc);
    }
    return mc.read_key();
}

int putch(int c) {
    Machine& mc = m();
    if ((c & 0xFF) == 7) {
        // The BIOS bell: the speaker at divisor 1331 (about 896 Hz) for half a second.
        std::uint16_t before = mc.speaker_divisor();
        mc.set_speaker(1331);
        mc.advance(500'000'000ULL);
        mc.set_speaker(before);
    } else {
        char ch = static_cast<char>(c);
        mc.console_write(std::string_view(&ch, 1));
    }
    return c;
}

std::time_t time(std::time_t* t) {
    std::time_t now = static_cast<std::time_t>(m().calendar_seconds());
    if (t) *t = now;
    return now;
}

int tolower(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

int printf(const char* fmt, ...) {
    char buf[1024];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    if (n < 0) return n;
    std::size_t len = static_cast<std::size_t>(n) < sizeof buf ? static_cast<std::size_t>(n) : sizeof buf - 1;
    m().console_write(std::string_view(buf, len));
    return n;
}

void exit(int status) { throw Halt{status, true}; }

}  // namespace pc
