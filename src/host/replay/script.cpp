/*
 * Reads key scripts and recordings into ScriptEvents, and turns keys and moments into text and
 * back. load_script() takes in the whole input, bounded in size, before parse_script() sees it;
 * parse_script() cuts off comments, splits a line into words and sorts it into a setting or an
 * event, keeping its line number for messages. key_name() and script_seconds() are the writing
 * side, used by a Recorder, and key_word() and parse_seconds() the reading side, so a change to a
 * form has to be made in both.
 */
#include "host/replay/script.h"

#include "host/options.h"
#include "host/replay/playback.h"
#include "host/signals.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <cmath>
#include <cstdlib>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// PC scan codes of the printable keys of a US keyboard, for the high byte.
int scan_of(char c) {
    // Each row is a run of neighbouring keys whose scan codes count up from first[], and shifted[]
    // has the same keys in the same places. 'a' and 'A' are both at place 0 of the third row and
    // give 0x1E; 's' gives 0x1F.
    static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    static const int first[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c || shifted[r][i] == c) return first[r] + i;
    if (c == ' ') return 0x39;
    return 0;
}

// Decimal seconds to exact nanoseconds: a recording's moments must come
// back to the nanosecond, which a double would not promise.
bool parse_seconds(const std::string& s, std::uint64_t& ns) {
    std::size_t i = 0;
    std::uint64_t whole = 0;
    bool digits = false;
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, digits = true) {
        whole = whole * 10 + static_cast<unsigned>(s[i] - '0');
        // Tested at each digit, so whole cannot overflow, and the largest one allowed makes 10^18
        // ns, which fits 64 bits.
        if (whole > 1'000'000'000) return false;
    }
    std::uint64_t frac = 0;
    int places = 0;
    if (i < s.size() && s[i] == '.') {
        for (++i; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i, digits = true) {
            if (++places > 9) return false;
            frac = frac * 10 + static_cast<unsigned>(s[i] - '0');
        }
    }
    // '5.' and '.5' pass, since a digit on either side is enough; '.' alone, an empty word and
    // trailing characters do not.
    if (!digits || i != s.size()) return false;
    // Pads the fraction to nine places: '1.5' has frac 5 after one place, eight more tens make it
    // 500,000,000, and ns comes to 1,500,000,000.
    for (; places < 9; ++places) frac *= 10;
    ns = whole * 1'000'000'000 + frac;
    return true;
}

bool parse_count(const std::string& s, int base, std::uint64_t& out) {
    // strtoull() would skip leading blanks and take a sign, so the first character must be a digit
    // of some base. Twenty characters are what the largest 64-bit number needs in decimal.
    if (s.empty() || s.size() > 20 || !std::isxdigit(static_cast<unsigned char>(s[0]))) return false;
    char* end = nullptr;
    errno = 0;
    out = std::strtoull(s.c_str(), &end, base);
    return *end == 0 && errno == 0;
}

// A header line's words, checked here so that a bad one names its line;
// the values are the options' own.
bool valid_setting(const std::string& name, const std::vector<std::string>& v, std::string& why) {
    long long n = 0;
    int day = 0;
    pc::Video mode{};
    // Counts the words before it looks at one, so v[0] is not read from an empty list.
    auto one = [&](auto&& ok) { return v.size() == 1 && ok(v[0].c_str()); };
    if (name == "version") {
        if (v.size() != 1) return why = "'version' needs one word", false;
    } else if (name == "seed") {
        if (!one([&](const char* w) { return parse_int(w, 0, 0xFFFFFFFFLL, n); }))
            return why = "'seed' needs a number from 0 to 4294967295", false;
    } else if (name == "clock") {
        if (v.size() != 2 || !parse_int(v[0].c_str(), 0, 1LL << 40, n) || !parse_time(v[1].c_str(), day))
            return why = "'clock' needs the calendar second and the time of day HH:MM:SS", false;
    } else if (name == "video") {
        if (!one([&](const char* w) { return parse_video(w, mode); }))
            return why = "'video' needs vga, vga350, vga200, ega, ega64 or none", false;
    } else if (name == "speed") {
        if (!one([&](const char* w) { return parse_int(w, 1, max_speed_percent, n); }))
            return why = "'speed' needs a percentage from 1 to " + std::to_string(max_speed_percent), false;
    } else if (name == "heap") {
        if (!one([&](const char* w) { return parse_int(w, 0, 1LL << 30, n); })) return why = "'heap' needs a size in bytes", false;
    } else {
        // 'mouse' is not handled above: parse_script() has settled its on or off before and does
        // not call this for it.
        return why = "unknown setting", false;
    }
    return true;
}

// Serves mouse motion and the number of a function key. The range is that of a signed 16-bit
// value, the same in which Recorder::mouse_moved() keeps its sums.
bool parse_int(const std::string& s, int& out) {
    char* end = nullptr;
    long v = std::strtol(s.c_str(), &end, 10);
    if (s.empty() || *end || v < -32768 || v > 32767) return false;
    out = static_cast<int>(v);
    return true;
}

std::string strip_comment(const std::string& line) {
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] != '#') continue;
        // A '#' starts a comment only at the start of a word and when no digit follows, since
        // '#65' is a key code. 'key #65 # note' is cut to 'key #65 ', and the '#' in 'a#b' stays.
        bool word_start = i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]));
        bool raw_code = i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]));
        if (word_start && !raw_code) return line.substr(0, i);
    }
    return line;
}

struct Named {
    const char* name;
    std::uint16_t word;
};
// The high byte is the scan code and the low byte the character, as the BIOS gives a key: enter is
// scan code 0x1C with character 0x0D. The cursor keys have 0 as their character.
constexpr Named named[] = {
    {"enter", 0x1C0D}, {"backspace", 0x0E08}, {"esc", 0x011B}, {"tab", 0x0F09},
    {"space", 0x3920}, {"up", 0x4800}, {"down", 0x5000}, {"left", 0x4B00},
    {"right", 0x4D00}, {"home", 0x4700}, {"end", 0x4F00}, {"pgup", 0x4900},
    {"pgdn", 0x5100}, {"ins", 0x5200}, {"del", 0x5300},
};
// The keypad as the window gives it (NumLock on): the digit with the scan
// code of the cursor key it shares.
constexpr Named keypad[] = {
    {"kp0", 0x5230}, {"kp1", 0x4F31}, {"kp2", 0x5032}, {"kp3", 0x5133}, {"kp4", 0x4B34},
    {"kp5", 0x4C35}, {"kp6", 0x4D36}, {"kp7", 0x4737}, {"kp8", 0x4838}, {"kp9", 0x4939},
    {"kp.", 0x532E}, {"kp+", 0x4E2B}, {"kp-", 0x4A2D}, {"kp*", 0x372A},
};

}  // namespace

std::optional<std::uint16_t> key_word(const std::string& k) {
    if (k.size() == 1) {
        unsigned char c = static_cast<unsigned char>(k[0]);
        // From '!' to '~'. A blank separates words and cannot be one, so that key has the name
        // 'space'. 'a' gives 0x1E61.
        if (c < 0x21 || c > 0x7E) return std::nullopt;
        return static_cast<std::uint16_t>(scan_of(static_cast<char>(c)) << 8 | c);
    }
    for (const auto& n : named)
        if (k == n.name) return n.word;
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
        int n = 0;
        // F1 to F10 follow one another from scan code 0x3B: for 'f10', 0x3A + 10 is 0x44, so the
        // word is 0x4400.
        if (parse_int(k.substr(1), n) && n >= 1 && n <= 10) return static_cast<std::uint16_t>((0x3A + n) << 8);
    }
    for (const auto& p : keypad)
        if (k == p.name) return p.word;
    // #N: a character with no scan code (N < 256), or a whole BIOS word.
    if (k.size() >= 2 && k[0] == '#') {
        std::uint64_t n = 0;
        if (std::isdigit(static_cast<unsigned char>(k[1])) && parse_count(k.substr(1), 10, n) && n <= 0xFFFF)
            return static_cast<std::uint16_t>(n);
    }
    return std::nullopt;
}

std::string key_name(std::uint16_t word) {
    const unsigned ch = word & 0xFF;
    if (ch > 0x20 && ch < 0x7F) {
        const std::string one(1, static_cast<char>(ch));
        // The character is used only if key_word() gives the very same word for it. Keypad 1 is
        // 0x4F31, whose low byte is '1', but '1' reads as 0x0231, so the search goes on to the
        // tables and finds 'kp1'.
        if (key_word(one) == word) return one;
    }
    for (const auto& n : named)
        if (n.word == word) return n.name;
    for (const auto& p : keypad)
        if (p.word == word) return p.name;
    if (word >= 0x3B00 && word <= 0x4400 && ch == 0) return "f" + std::to_string((word >> 8) - 0x3A);
    return "#" + std::to_string(word);
}

std::string script_seconds(std::uint64_t ns) {
    // Adding a full second keeps the leading zeros of the fraction, and substr() drops the added
    // 1. For 1,050,000,000 ns this gives 1050000000, then 050000000, then 05 once the zeros are
    // trimmed, and the result is 1.05. A whole second is written without a point.
    std::string frac = std::to_string(ns % 1'000'000'000 + 1'000'000'000).substr(1);
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
    return std::to_string(ns / 1'000'000'000) + (frac.empty() ? "" : "." + frac);
}

// Ends at the first bad line with nullopt and the line named in error. After a stop request it
// returns the lines parsed so far and sets no error.
std::optional<std::vector<ScriptEvent>> parse_script(std::istream& in, std::string& error) {
    std::vector<ScriptEvent> events;
    std::string raw;
    int lineno = 0;
    while (std::getline(in, raw)) {
        ++lineno;
        // A long script is no reason to keep a signal waiting.
        if (stop_requested()) return events;
        std::istringstream words(strip_comment(raw));
        std::vector<std::string> w;
        for (std::string t; words >> t;) w.push_back(t);
        if (w.empty()) continue;

        auto fail = [&](const std::string& why) {
            error = "line " + std::to_string(lineno) + ": " + why;
            return std::nullopt;
        };
        ScriptEvent ev;
        ev.line = lineno;
        static const char* const settings[] = {"version", "seed", "clock", "video", "mouse", "speed", "heap"};
        const bool setting = std::find_if(std::begin(settings), std::end(settings), [&](const char* n) {
                                 return w[0] == n;
                             }) != std::end(settings);
        // "mouse" with on/off is the setting, with a motion the event.
        if (setting && !(w[0] == "mouse" && !(w.size() == 2 && (w[1] == "on" || w[1] == "off")))) {
            // Settings are accepted only at the front, so the last entry is enough to tell whether
            // an event has come before.
            if (!events.empty() && events.back().kind != ScriptEvent::Kind::setting)
                return fail("'" + w[0] + "' is a setting of the run: it goes before the first event");
            ev.kind = ScriptEvent::Kind::setting;
            ev.file = w[0];
            ev.values.assign(w.begin() + 1, w.end());
            std::string why;
            if (w[0] != "mouse" && !valid_setting(w[0], ev.values, why)) return fail(why);
            // A repeated setting is refused even when both values agree.
            for (const auto& other : events)
                if (other.kind == ScriptEvent::Kind::setting && other.file == ev.file) return fail("'" + w[0] + "' is set twice");
            events.push_back(std::move(ev));
            continue;
        }
        std::size_t i = 0;
        if (w[0] == "at" || w[0] == "after") {
            if (w.size() < 3) return fail("'" + w[0] + "' needs a time and an event");
            if (!parse_seconds(w[1], ev.ns)) return fail("bad time '" + w[1] + "'");
            ev.when = w[0] == "at" ? ScriptEvent::When::at : ScriptEvent::When::after;
            // i is the place of the event's word: 0 in an untimed line, 2 behind 'at' or 'after'
            // and its time.
            i = 2;
        }
        const std::string& verb = w[i];
        std::size_t nargs = w.size() - i - 1;
        if (verb == "key") {
            ev.kind = ScriptEvent::Kind::key;
            if (nargs == 0) return fail("'key' needs at least one key");
            for (std::size_t j = i + 1; j < w.size(); ++j) {
                auto word = key_word(w[j]);
                if (!word) return fail("unknown key '" + w[j] + "'");
                ev.keys.push_back(*word);
            }
        } else if (verb == "down") {
            ev.kind = ScriptEvent::Kind::down;
            if (nargs != 1) return fail("'down' needs one key");
            auto word = key_word(w[i + 1]);
            if (!word) return fail("unknown key '" + w[i + 1] + "'");
            ev.keys.push_back(*word);
        } else if (verb == "up") {
            ev.kind = ScriptEvent::Kind::up;
            if (nargs != 0) return fail("'up' takes nothing");
        } else if (verb == "check") {
            ev.kind = ScriptEvent::Kind::check;
            // All sixteen digits are required, as a Recorder writes the hash with leading zeros; a
            // hash cut short would otherwise read as a smaller number.
            if (nargs != 2 || !parse_count(w[i + 1], 10, ev.count) || w[i + 2].size() != 16 ||
                !parse_count(w[i + 2], 16, ev.hash))
                return fail("'check' needs a change count and a 16-digit hash");
        } else if (verb == "shot") {
            ev.kind = ScriptEvent::Kind::shot;
            if (nargs != 1) return fail("'shot' needs one file name");
            ev.file = w[i + 1];
            // Tested here so that a bad name is reported with its line before the run starts;
            // write_shot() tests again before it writes.
            if (!bare_shot_name(ev.file))
                return fail("'shot' names a file without a folder or a leading dot, not '" + ev.file + "'");
        } else if (verb == "mouse") {
            ev.kind = ScriptEvent::Kind::mouse;
            if (nargs < 2) return fail("'mouse' needs dx and dy");
            if (!parse_int(w[i + 1], ev.dx) || !parse_int(w[i + 2], ev.dy))
                return fail("bad mouse motion");
            for (std::size_t j = i + 3; j < w.size(); ++j) {
                if (w[j] == "left") ev.buttons |= 1;
                else if (w[j] == "right") ev.buttons |= 2;
                else if (w[j] == "middle") ev.buttons |= 4;
                else return fail("unknown mouse button '" + w[j] + "'");
            }
        } else if (verb == "end") {
            ev.kind = ScriptEvent::Kind::end;
            if (nargs != 0) return fail("'end' takes nothing");
        } else {
            return fail("unknown event '" + verb + "'");
        }
        events.push_back(std::move(ev));
    }
    return events;
}

std::optional<std::vector<ScriptEvent>> load_script(const std::string& path, std::string& error) {
    if (path.empty()) {
        error = "the key script has no name";
        return std::nullopt;
    }
    // "-" is standard input, as "-" is standard output for the outputs.
    const int fd = path == "-" ? ::dup(STDIN_FILENO) : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // For '-' fd is a duplicate, so closing it leaves the program's own standard input open.
    if (fd < 0) {
        error = "cannot read the key script '" + path + "': " + std::strerror(errno);
        return std::nullopt;
    }
    auto refuse = [&](const std::string& why) {
        ::close(fd);
        error = "'" + path + "' is not a key script: " + why;
        return std::nullopt;
    };
    struct stat st;
    if (::fstat(fd, &st) != 0) return refuse(std::strerror(errno));
    // A pipe is fine (a script made on the fly); a device never ends,
    // except the terminal that is the standard input (/dev/stdin), which
    // ends at Ctrl+D.
    struct stat input {};
    const bool standard_input = ::fstat(STDIN_FILENO, &input) == 0 && input.st_dev == st.st_dev &&
                                input.st_ino == st.st_ino && input.st_rdev == st.st_rdev;
    if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode) && !(S_ISCHR(st.st_mode) && standard_input))
        return refuse("it is a device");
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::strerror(errno));
        if (n == 0) break;
        // Tested before the append, so text stays within the limit and a pipe that goes on without
        // end is given up.
        if (text.size() + static_cast<std::size_t>(n) > max_script_bytes)
            return refuse("longer than " + std::to_string(max_script_bytes >> 20) + " MiB");
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    // The number parsers work on C strings and stop at a NUL, so one inside a word would hide what
    // follows it.
    if (text.find('\0') != std::string::npos) return refuse("it holds NUL bytes");
    std::istringstream in(text);
    std::string why;
    auto events = parse_script(in, why);
    if (!events) error = path + ": " + why;
    return events;
}

}  // namespace host
