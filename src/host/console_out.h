// What the program prints in text mode (its farewell, a fatal error), as
// the desktop hosts pass it on: to standard output, or to standard error
// once an output of the run (a PNG, a WAV, a tone log, a recording) is
// written to standard output, where the text would corrupt it.
#pragma once

#include <string>
#include <string_view>

namespace host {

// Whether an output path is the program's standard output: "-", or a name
// of the same file (/dev/stdout, /proc/self/fd/1).
bool is_standard_output(const std::string& path);

void console_to_stderr();
void console_write(std::string_view text);

// At the end of the run: the program's last line had no newline (the DOS
// farewell has none), which leaves a shell's prompt on it. Added only where
// it can change no stored file: a terminal or a pipe.
void console_end();

}  // namespace host
