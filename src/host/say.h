// The program's lines on stderr. Much of what they name comes from outside
// (a script's words, a file or folder name, a recording's version), and a
// crafted file must not drive the player's terminal: escape sequences and
// other control bytes are shown, never sent.
#pragma once

#include <string>
#include <string_view>

namespace host {

// text with every byte a terminal would act on written as \xNN: the C0
// controls, DEL, the C1 controls (as UTF-8 or as lone bytes) and bytes
// that are no part of valid UTF-8. Printable UTF-8 stays as it is.
std::string printable(std::string_view text);

// "budkeep: <line>\n" on stderr, the line made printable.
void say(std::string_view line);
// The same, the line formatted as printf does.
[[gnu::format(printf, 1, 2)]] void sayf(const char* format, ...);

}  // namespace host
