// Speaker, keyboard, clock and console services of the emulated PC, as the
// DOS C library and BIOS gave them.
#pragma once

#include <cstdint>
#include <ctime>

#include "shell/platform/machine.h"

namespace pc {

void sound(unsigned hz);   // 18 Hz or less changes nothing
void nosound();
void delay(unsigned ms);
int kbhit();
int getch();               // waits; keys without a character come as 0, then the scan code
int putch(int c);          // only the bell (7) makes a sound
// cmd 0: the BIOS tick count. Inline: a battle's sweep reads it
// 145,000 times an emulated second.
inline long biostime(int cmd, long newtime) {
    Machine& mc = m();
    mc.charge(mc.costs().biostime);
    return static_cast<long>(mc.bios_ticks());
}
std::time_t time(std::time_t* t);      // the calendar clock
int tolower(int c);
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void exit(int status);

}  // namespace pc
