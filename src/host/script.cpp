#include "host/script.h"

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
    static const char* rows[] = {"1234567890-=", "qwertyuiop[]", "asdfghjkl;'`", "\\zxcvbnm,./"};
    static const char* shifted[] = {"!@#$%^&*()_+", "QWERTYUIOP{}", "ASDFGHJKL:\"~", "|ZXCVBNM<>?"};
    static const int first[] = {0x02, 0x10, 0x1E, 0x2B};
    for (int r = 0; r < 4; ++r)
        for (int i = 0; rows[r][i]; ++i)
            if (rows[r][i] == c || shifted[r][i] == c) return first[r] + i;
    if (c == ' ') return 0x39;
    return 0;
}

bool parse_seconds(const std::string& s, std::uint64_t& ns) {
    char* end = nullptr;
    double v = std::strtod(s.c_str(), &end);
    if (s.empty() || *end || !std::isfinite(v) || v < 0 || v > 1e9) return false;
    ns = static_cast<std::uint64_t>(std::llround(v * 1e9));
    return true;
}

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
        bool word_start = i == 0 || std::isspace(static_cast<unsigned char>(line[i - 1]));
        bool raw_code = i + 1 < line.size() && std::isdigit(static_cast<unsigned char>(line[i + 1]));
        if (word_start && !raw_code) return line.substr(0, i);
    }
    return line;
}

}  // namespace

std::optional<std::uint16_t> key_word(const std::string& k) {
    static const struct { const char* name; std::uint16_t word; } named[] = {
        {"enter", 0x1C0D}, {"backspace", 0x0E08}, {"esc", 0x011B}, {"tab", 0x0F09},
        {"space", 0x3920}, {"up", 0x4800}, {"down", 0x5000}, {"left", 0x4B00},
        {"right", 0x4D00}, {"home", 0x4700}, {"end", 0x4F00}, {"pgup", 0x4900},
        {"pgdn", 0x5100}, {"ins", 0x5200}, {"del", 0x5300},
    };
    if (k.size() == 1) {
        unsigned char c = static_cast<unsigned char>(k[0]);
        if (c < 0x21 || c > 0x7E) return std::nullopt;
        return static_cast<std::uint16_t>(scan_of(static_cast<char>(c)) << 8 | c);
    }
    for (const auto& n : named)
        if (k == n.name) return n.word;
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f') {
        int n = 0;
        if (parse_int(k.substr(1), n) && n >= 1 && n <= 10) return static_cast<std::uint16_t>((0x3A + n) << 8);
    }
    if (k.size() >= 2 && k[0] == '#') {
        int n = 0;
        if (parse_int(k.substr(1), n) && n >= 0 && n <= 255) return static_cast<std::uint16_t>(n);
    }
    return std::nullopt;
}

std::optional<std::vector<ScriptEvent>> parse_script(std::istream& in, std::string& error) {
    std::vector<ScriptEvent> events;
    std::string raw;
    int lineno = 0;
    while (std::getline(in, raw)) {
        ++lineno;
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
        std::size_t i = 0;
        if (w[0] == "at" || w[0] == "after") {
            if (w.size() < 3) return fail("'" + w[0] + "' needs a time and an event");
            if (!parse_seconds(w[1], ev.ns)) return fail("bad time '" + w[1] + "'");
            ev.when = w[0] == "at" ? ScriptEvent::When::at : ScriptEvent::When::after;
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
        } else if (verb == "shot") {
            ev.kind = ScriptEvent::Kind::shot;
            if (nargs != 1) return fail("'shot' needs one file name");
            ev.file = w[i + 1];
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
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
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
    // A pipe is fine (a script made on the fly); a device never ends.
    if (S_ISDIR(st.st_mode)) return refuse("it is a folder");
    if (!S_ISREG(st.st_mode) && !S_ISFIFO(st.st_mode)) return refuse("it is a device");
    std::string text;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return refuse(std::strerror(errno));
        if (n == 0) break;
        if (text.size() + static_cast<std::size_t>(n) > max_script_bytes)
            return refuse("longer than " + std::to_string(max_script_bytes >> 20) + " MiB");
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (text.find('\0') != std::string::npos) return refuse("it holds NUL bytes");
    std::istringstream in(text);
    std::string why;
    auto events = parse_script(in, why);
    if (!events) error = path + ": " + why;
    return events;
}

}  // namespace host
