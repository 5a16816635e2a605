/*
 * Turns a message into one line on stderr with control bytes and malformed UTF-8 shown as hex.
 * sayf formats into a buffer and hands the text to say, which runs it through printable before
 * adding the prefix and the newline. A newline inside the message thus comes out as \x0a.
 */
#include "host/say.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace host {

namespace {

// The length of the valid UTF-8 sequence at s[i] of a printable character,
// or 0.
std::size_t printable_utf8(std::string_view s, std::size_t i) {
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = b(i);
    std::size_t n;
    unsigned cp;
    if (c >= 0xC2 && c <= 0xDF) n = 2, cp = c & 0x1F;
    else if (c >= 0xE0 && c <= 0xEF) n = 3, cp = c & 0x0F;
    else if (c >= 0xF0 && c <= 0xF4) n = 4, cp = c & 0x07;
    else return 0;
    // A sequence cut off by the end of the text is refused before its missing bytes are read.
    if (i + n > s.size()) return 0;
    for (std::size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    // Overlong forms, surrogates, beyond Unicode, and the C1 controls.
    if ((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF ||
        cp <= 0x9F)
        return 0;
    // For C3 A9, cp becomes 3 << 6 | 0x29 = 0xE9 and n is 2.
    return n;
}

}  // namespace

std::string printable(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
            ++i;
        } else if (const std::size_t n = c >= 0x80 ? printable_utf8(s, i) : 0) {
            out.append(s.substr(i, n));
            i += n;
        } else {
            static const char hex[] = "0123456789abcdef";
            out += "\\x";
            out += hex[c >> 4];
            out += hex[c & 15];
            // Only this byte is given up; the scan resumes at the next, which may start a valid
            // character.
            ++i;
        }
    }
    return out;
}

void say(std::string_view line) {
    const std::string text = "budkeep: " + printable(line) + "\n";
    std::fputs(text.c_str(), stderr);
}

void sayf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    // The measuring pass uses up args, so the second pass needs its own copy.
    std::va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::vector<char> buf(n > 0 ? static_cast<std::size_t>(n) + 1 : 1, '\0');
    if (n > 0) std::vsnprintf(buf.data(), buf.size(), format, again);
    va_end(again);
    say(std::string_view(buf.data(), n > 0 ? static_cast<std::size_t>(n) : 0));
}

}  // namespace host
