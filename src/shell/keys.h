// How the game reads the keyboard. The PC hands a key with no character
// (cursor block, Ins/Del, F1..F10) over as two codes, 0 and its scan code;
// read one at a time, the scan code would pass for a letter (PgDn for "Q").
// readkey() takes both at once and answers a value no character can have.
#pragma once

#include <cstdint>

namespace bk {

constexpr int extended_key = 0x100;  // readkey() answers extended_key | scan
constexpr int key_home = extended_key | 0x47, key_up = extended_key | 0x48,
              key_pgup = extended_key | 0x49, key_left = extended_key | 0x4B,
              key_right = extended_key | 0x4D, key_end = extended_key | 0x4F,
              key_down = extended_key | 0x50, key_pgdn = extended_key | 0x51;

// Waits for one key: its character, or extended_key | scan.
int readkey();

// Waits for one key and forgets it.
void waitkey();

// The keypad digit ('1'..'9') a cursor-block key stands for with NumLock
// off, or 0 for any other key.
int cursor_digit(int key);

// The battle's crosshair step per movement key grows by 4 with every key
// read and shrinks by 1 a frame, between 3 and gunsize / 2 when it is used.
std::int16_t step_after_frame(std::int16_t sp);
std::int16_t step_after_key(std::int16_t sp, std::uint16_t gunsize);

}  // namespace bk
