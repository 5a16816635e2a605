/*
 * Turns the lines of a settings file into Options and writes single settings back. On the way in,
 * load cuts the text into lines, parse_line splits each into name and value, and apply_setting
 * checks and stores the value. On the way out, set puts the new value through the same check,
 * edits a copy of the lines that load kept and replaces the file by a rename. A read failure, an
 * oversized file or a line that load cannot use marks the file untouchable, and set then refuses
 * to write; an unknown name alone does not.
 */
#include "host/config_file.h"

#include "host/input/bindings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "host/data_folder.h"
#include "host/say.h"

namespace host {

namespace {

// A new setting has to be added both here and in apply_setting: load looks here first and skips a
// name it does not find.
const char* const names[] = {"scale", "fullscreen", "filter", "volume", "mute", "mouse", "video",
                             "speed", "data-dir", "screenshot-dir", "resume", "keys", "bind"};

bool known(const std::string& name) {
    for (const char* n : names)
        if (name == n) return true;
    return false;
}

std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    // An all-blank string must leave here, since substr would throw on npos.
    if (b == std::string::npos) return {};
    return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

bool on_off(const std::string& v, bool& out) {
    if (v == "on") return out = true, true;
    if (v == "off") return out = false, true;
    return false;
}

// Control bytes or bytes that are no UTF-8: no line a person wrote.
bool junk(const std::string& line) {
    // Tabs may stand in a line, so they become spaces before the bytes below 0x20 are refused.
    std::string spaced = line;
    for (char& c : spaced) {
        if (c == '\t') c = ' ';
        else if (static_cast<unsigned char>(c) < 0x20) return true;
    }
    return printable(spaced) != spaced;
}

struct Parsed {
    enum Kind { blank, setting, malformed } kind = blank;
    std::string name, value;
};

// Splits at the first '=', so "data-dir = /a=b" gives the value "/a=b". A '#' opens a comment only
// as the first character after the indent; later in the line it belongs to the value.
Parsed parse_line(std::string line) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    Parsed p;
    const std::string t = trim(line);
    if (t.empty() || t[0] == '#') return p;
    const auto eq = t.find('=');
    if (eq == std::string::npos) return p.kind = Parsed::malformed, p;
    p.kind = Parsed::setting;
    p.name = trim(t.substr(0, eq));
    p.value = trim(t.substr(eq + 1));
    return p;
}

// Writes the whole text to a temporary file and renames it over the target, so a reader finds
// either the old file or the new one, never half of one.
bool write_atomically(const std::string& path, const std::string& text, std::string& error) {
    namespace fs = std::filesystem;
    std::error_code ec;
    // Through a symlink the file it points to is replaced, and the link stays.
    fs::path target = path;
    if (fs::is_symlink(target, ec)) target = fs::weakly_canonical(target, ec);
    const fs::path dir = target.has_parent_path() ? target.parent_path() : fs::path(".");
    fs::create_directories(dir, ec);
    if (ec) return error = "cannot make the folder " + dir.string() + ": " + ec.message(), false;
    // The temporary file lies in the target's own folder because a rename cannot cross file
    // systems. mkstemp fills in the X's in place, so tmpl then holds the real name.
    std::string tmpl = (dir / ("." + target.filename().string() + ".budkeep-tmp-XXXXXX")).string();
    const int fd = ::mkstemp(tmpl.data());
    if (fd < 0) return error = "cannot write " + path + ": " + std::strerror(errno), false;
    struct stat st {};
    // mkstemp makes the file private to its owner; the old file's permissions are carried over, or
    // 0644 is set for a new one.
    const mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0644;
    bool ok = ::fchmod(fd, mode) == 0;
    // A write may take only part of the text, so at moves on by what was taken, and an interrupted
    // call is simply repeated.
    for (std::size_t at = 0; ok && at < text.size();) {
        const ssize_t n = ::write(fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) at += static_cast<std::size_t>(n);
    }
    // The data must be on the disk before the rename, or a crash could leave the new name on an
    // incomplete file.
    ok = ok && ::fsync(fd) == 0;
    const int why = errno;
    // close stands left of the && so that the descriptor is released even after an earlier step
    // failed.
    ok = ::close(fd) == 0 && ok;
    if (ok) ok = ::rename(tmpl.c_str(), target.c_str()) == 0;
    if (!ok) {
        error = "cannot write " + path + ": " + std::strerror(errno ? errno : why);
        ::unlink(tmpl.c_str());
        return false;
    }
    // The rename itself survives a crash only once the folder is on the disk.
    if (const int d = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY); d >= 0) {
        ::fsync(d);
        ::close(d);
    }
    return true;
}

}  // namespace

std::string default_config_path(const char* xdg_config_home, const char* home) {
    if (xdg_config_home && xdg_config_home[0] == '/') return std::string(xdg_config_home) + "/budkeep/budkeep.conf";
    // The data folder's home rules, its path's last part swapped.
    std::string data = default_data_dir(nullptr, home);
    const std::string tail = "/.local/share/budkeep";
    // A path shorter than the tail has nothing to cut, and the unsigned subtraction below would
    // wrap round. Otherwise /home/u/.local/share/budkeep becomes
    // /home/u/.config/budkeep/budkeep.conf.
    if (data.size() < tail.size()) return {};
    return data.substr(0, data.size() - tail.size()) + "/.config/budkeep/budkeep.conf";
}

std::string default_config_path() {
    return default_config_path(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

// Both load and set rely on this for checking values. Most settings overwrite the one before, so
// the last line of a name wins; bind appends, so its lines add up.
bool apply_setting(Options& o, const std::string& name, const std::string& v, std::string& why) {
    long long n = 0;
    auto bad = [&](const char* expected) {
        why = name + " is " + expected + ", not '" + v + "'";
        return false;
    };
    if (name == "scale") {
        // Auto is kept as 0, which print_config turns back into the word.
        if (v == "auto") return o.scale = 0, true;
        if (!parse_int(v.c_str(), 1, 16, n)) return bad("1 to 16 or auto");
        o.scale = static_cast<int>(n);
    } else if (name == "fullscreen") {
        if (!on_off(v, o.fullscreen)) return bad("on or off");
    } else if (name == "mute") {
        if (!on_off(v, o.mute)) return bad("on or off");
    } else if (name == "mouse") {
        if (!on_off(v, o.mouse)) return bad("on or off");
    } else if (name == "filter") {
        if (v != "whole" && v != "sharp") return bad("whole or sharp");
        o.filter_sharp = v == "sharp";
    } else if (name == "volume") {
        if (!parse_int(v.c_str(), 0, 100, n)) return bad("0 to 100");
        o.volume = static_cast<int>(n);
    } else if (name == "video") {
        if (!parse_video(v.c_str(), o.video)) return bad("vga, vga350, vga200, ega, ega64 or none");
    } else if (name == "speed") {
        if (!parse_int(v.c_str(), 1, max_speed_percent, n)) return bad("1 to 10000");
        o.speed_percent = static_cast<int>(n);
    } else if (name == "data-dir" || name == "screenshot-dir") {
        if (v.empty()) return bad("a folder");
        (name == "data-dir" ? o.data_dir : o.shots_dir) = v;
        // Without this flag print_config would show the default folder in place of the one given.
        if (name == "data-dir") o.data_dir_given = true;
    } else if (name == "resume") {
        if (v != "ask" && v != "never" && v != "always") return bad("ask, never or always");
        o.resume_mode = v;
    } else if (name == "keys") {
        if (v != "default" && !binding_preset(v)) return bad("default or laptop");
        o.keys_preset = v == "default" ? "" : v;
    } else if (name == "bind") {
        const auto pair = split_binding(v);
        if (!pair) return bad("a host key and a PC key");
        const auto& [host_key, pc_key] = *pair;
        // Named here, so that a wrong name is a bad line and not a window that will not open.
        if (std::string wrong; !Bindings::make("", {{host_key, pc_key}}, wrong)) {
            why = "bind " + v + ": " + wrong;
            return false;
        }
        o.bindings.emplace_back(host_key, pc_key);
    } else {
        why = "unknown setting '" + name + "'";
        return false;
    }
    return true;
}

// The command line must have been applied to o first, with "option" as the origin of each name it
// gave: that mark is what keeps the file from overriding it.
void ConfigFile::load(Options& o, std::vector<std::string>& problems) {
    lines_.clear();
    loaded_ = true;
    untouchable_ = false;
    std::string text;
    const int fd = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // A missing file is no problem and stays writable, so set can create it. After any other
        // failure a rewrite would lose lines that were never seen.
        if (errno != ENOENT) {
            problems.push_back("cannot read " + path_ + ": " + std::strerror(errno));
            untouchable_ = true;
        }
        return;
    }
    char buf[8192];
    bool over = false;
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            problems.push_back("cannot read " + path_ + ": " + std::strerror(errno));
            // What was read before the failure is still parsed below, but the file may no longer
            // be rewritten.
            untouchable_ = true;
            break;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Exactly 65536 bytes still pass. Beyond that the text can overshoot by up to one buffer,
        // which the resize below cuts off.
        if (text.size() > config_max_bytes) {
            over = true;
            break;
        }
    }
    ::close(fd);
    if (over) {
        // A cut line is no line: the last whole one ends the read.
        text.resize(config_max_bytes);
        text.resize(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1);
        problems.push_back(path_ + " is over " + std::to_string(config_max_bytes / 1024) +
                           " KB: only its first lines are read");
        untouchable_ = true;
    }
    // Remembered so that set can give the file back with the same ending.
    final_newline_ = text.empty() || text.back() == '\n';
    for (std::size_t at = 0; at < text.size();) {
        const auto end = text.find('\n', at);
        lines_.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
        // Stepping past the line end means "a\nb\n" gives two lines, with no empty third.
        at = end == std::string::npos ? text.size() : end + 1;
    }
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const std::string where = path_ + ":" + std::to_string(i + 1);
        // blocks tells whether the skipped line also bars set from rewriting the file.
        auto tell = [&](const std::string& why, bool blocks) {
            problems.push_back(where + ": " + why + "; the line is skipped");
            if (blocks) untouchable_ = true;
        };
        if (lines_[i].size() > config_max_line) {
            tell("longer than " + std::to_string(config_max_line) + " bytes", true);
            continue;
        }
        // The carriage return goes from this copy only; lines_ keeps it for set to write back.
        std::string raw = lines_[i];
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        if (junk(raw)) {
            tell("not text", true);
            continue;
        }
        const Parsed p = parse_line(raw);
        if (p.kind == Parsed::blank) continue;
        if (p.kind == Parsed::malformed) {
            tell("not a 'name = value' line", true);
            continue;
        }
        // A newer program's setting, perhaps: it stays in the file.
        if (!known(p.name)) {
            tell("unknown setting '" + p.name + "'", false);
            continue;
        }
        // Skipped before its value is checked, so a bad value here is neither reported nor blocks
        // writing. File binds are exempt and join those already in o.
        if (p.name != "bind" && o.origin.count(p.name) && o.origin[p.name] == "option") continue;
        std::string why;
        if (!apply_setting(o, p.name, p.value, why)) {
            tell(why, true);
            continue;
        }
        // One origin for each binding appended, as print_config pairs the two lists by index.
        if (p.name == "bind") o.binding_origins.push_back("file " + where);
        else o.origin[p.name] = "file " + where;
    }
}

// Works from the lines kept since load and does not read the file again. lines_ changes only after
// the write succeeded, so a failed write leaves it as it was.
bool ConfigFile::set(const std::string& name, const std::string& value, std::string& error) {
    Options scratch;
    if (name == "bind") return error = "bind lines are not written back", false;
    // The scratch Options take the value, so a check here never alters the settings in use.
    if (!apply_setting(scratch, name, value, error)) return false;
    if (!loaded_) {
        std::vector<std::string> ignored;
        load(scratch, ignored);
    }
    if (untouchable_) {
        error = refusal_told_ ? "" : path_ + " has lines that cannot be read: it is left as it is, "
                                             "and the settings changed are not kept";
        refusal_told_ = true;
        return false;
    }
    std::vector<std::string> lines = lines_;
    bool placed = false;
    // Searches from the end because load lets the last line of a name win; changing an earlier
    // duplicate would have no effect on the next run.
    for (std::size_t i = lines.size(); i-- > 0 && !placed;) {
        const Parsed p = parse_line(lines[i]);
        if (p.kind != Parsed::setting || p.name != name) continue;
        // Indent and carriage return survive, while the spacing around '=' becomes a single space
        // on each side.
        const std::string indent = lines[i].substr(0, lines[i].find_first_not_of(" \t"));
        const bool cr = !lines[i].empty() && lines[i].back() == '\r';
        lines[i] = indent + name + " = " + value + (cr ? "\r" : "");
        placed = true;
    }
    bool final_newline = final_newline_;
    if (!placed) {
        lines.push_back(name + " = " + value);
        // Setting volume to 50 in a file holding just "mute = on", with no line end, gives "mute =
        // on\nvolume = 50\n".
        final_newline = true;
    }
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || final_newline) text += '\n';
    }
    if (!write_atomically(path_, text, error)) return false;
    lines_ = std::move(lines);
    final_newline_ = final_newline;
    return true;
}

// Meant for reading, not for use as a settings file: parse_line would take the origin note after a
// value as part of it.
std::string print_config(const Options& o, const std::string& default_data_dir) {
    std::string out;
    auto line = [&](const char* name, const std::string& value) {
        const auto it = o.origin.find(name);
        out += std::string(name) + " = " + value + "  # " + (it == o.origin.end() ? "default" : it->second) + "\n";
    };
    line("scale", o.scale == 0 ? "auto" : std::to_string(o.scale));
    line("fullscreen", o.fullscreen ? "on" : "off");
    line("filter", o.filter_sharp ? "sharp" : "whole");
    line("volume", std::to_string(o.volume));
    line("mute", o.mute ? "on" : "off");
    line("mouse", o.mouse ? "on" : "off");
    line("video", video_name(o.video));
    line("speed", std::to_string(o.speed_percent));
    line("data-dir", o.data_dir_given ? o.data_dir : default_data_dir);
    line("screenshot-dir", o.shots_dir);
    line("resume", o.resume_mode);
    line("keys", o.keys_preset.empty() ? "default" : o.keys_preset);
    for (std::size_t i = 0; i < o.bindings.size(); ++i)
        out += "bind = " + o.bindings[i].first + " " + o.bindings[i].second + "  # " +
               (i < o.binding_origins.size() ? o.binding_origins[i] : "default") + "\n";
    return out;
}

}  // namespace host
