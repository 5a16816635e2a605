// Speaker, keyboard, clock and console services of the emulated PC, as the
// DOS C library and BIOS gave them.
#pragma once

#include <cstdint>
#include <ctime>

namespace pc {

void sound(unsigned hz);   // 18 Hz or less changes nothing
void nosound();
void delay(unsigned ms);
int kbhit();
int getch();               // waits; keys without a character come as 0, then the scan code
int putch(int c);          // only the bell (7) makes a sound
long biostime(int cmd, long newtime);  // cmd 0: the BIOS tick count
std::time_t time(std::time_t* t);      // the calendar clock
int tolower(int c);
int printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void exit(int status);

}  // namespace pc
