#include "host/replay/journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "host/say.h"
#include "shell/platform/machine.h"

namespace host {

namespace {

// The game's own files; nothing else in the folder decides a run.
constexpr const char* game_files[] = {"BUDKEEPS.SAV", "BUDKEEPS.LST"};
// Far more than either file ever holds: a start line is never a way to
// write something big.
constexpr std::size_t max_game_file = 4096;
constexpr const char* start_tag = "#start ";

std::string in(const std::string& dir, const std::string& name) { return dir + "/" + name; }

std::optional<std::string> read_small(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) return std::nullopt;
    std::string s;
    char buf[1024];
    while (f.read(buf, sizeof buf) || f.gcount() > 0) {
        s.append(buf, static_cast<std::size_t>(f.gcount()));
        if (s.size() > max_game_file) return std::nullopt;
    }
    return s;
}

std::string hex(const std::string& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    s.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        s += digits[c >> 4];
        s += digits[c & 15];
    }
    return s;
}

std::optional<std::string> unhex(const std::string& s) {
    if (s.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < s.size(); i += 2) {
        const int hi = nibble(s[i]), lo = nibble(s[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out += static_cast<char>(hi << 4 | lo);
    }
    return out;
}

bool is_game_file(const std::string& name) {
    for (const char* g : game_files)
        if (name == g) return true;
    return false;
}

// Replaced whole: a resume stopped half way leaves the old file or the new.
bool put_whole(const std::string& path, const std::string& bytes, std::string& error) {
    const std::string tmp = path + ".resume-tmp";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fflush(f) != 0) ok = false;
    if (f && ::fsync(::fileno(f)) != 0) ok = false;
    if (f && std::fclose(f) != 0) ok = false;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0) return true;
    error = path + ": " + std::strerror(errno);
    std::remove(tmp.c_str());
    return false;
}

std::string stamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    char buf[32];
    if (!localtime_r(&now, &local) || std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local) == 0)
        return "00000000-000000";
    return buf;
}

}  // namespace

FolderFiles read_folder_files(const std::string& dir) {
    FolderFiles f;
    for (const char* name : game_files) f.files.emplace_back(name, read_small(in(dir, name)));
    return f;
}

std::string folder_lines(const FolderFiles& f) {
    std::string s;
    for (const auto& [name, bytes] : f.files) s += start_tag + name + " " + (bytes ? hex(*bytes) : "none") + "\n";
    return s;
}

std::optional<Resumable> read_journal(const std::string& path, std::string& why) {
    why.clear();
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    auto refuse = [&](const std::string& reason) {
        why = path + " is not resumed: " + reason;
        return std::nullopt;
    };
    if (!S_ISREG(st.st_mode)) return refuse("it is not a file");
    if (static_cast<std::size_t>(st.st_size) > max_script_bytes) return refuse("it is too long");
    std::ifstream f(path, std::ios::binary);
    std::stringstream buf;
    buf << f.rdbuf();
    if (!f && !f.eof()) return refuse(std::strerror(errno));
    std::string text = buf.str();
    Resumable r;
    // Power lost mid-line leaves a torn line, or zeros where the blocks
    // were never written: everything from the first of them goes.
    std::size_t whole = text.find('\0');
    whole = text.rfind('\n', whole == std::string::npos ? std::string::npos : whole);
    whole = whole == std::string::npos ? 0 : whole + 1;
    r.torn_bytes = text.size() - whole;
    text.resize(whole);

    std::istringstream lines(text);
    bool versioned = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("version ", 0) == 0) {
            versioned = true;
            if (line != "version " BUDKEEP_VERSION)
                return refuse("it was written by budkeep " + printable(line.substr(8)) + ", this is " BUDKEEP_VERSION);
        }
        if (line.rfind(start_tag, 0) != 0) continue;
        std::istringstream w(line.substr(std::strlen(start_tag)));
        std::string name, value, extra;
        w >> name >> value;
        std::optional<std::string> bytes;
        if (value != "none") bytes = unhex(value);
        if (!is_game_file(name) || (value != "none" && (!bytes || bytes->size() > max_game_file)) || (w >> extra))
            return refuse("its line '" + printable(line.substr(0, 80)) + "' names no game file");
        r.start.files.emplace_back(name, bytes);
    }
    if (!versioned || r.start.files.size() != std::size(game_files)) return refuse("it holds no whole header");
    std::istringstream events(text);
    auto parsed = parse_script(events, why);
    if (!parsed) return refuse(why);
    r.events = std::move(*parsed);
    // Its last moment: where the player takes over.
    for (const ScriptEvent& ev : r.events) {
        if (ev.kind == ScriptEvent::Kind::setting) continue;
        if (ev.when != ScriptEvent::When::at) return refuse("it holds untimed lines: it is no journal");
        r.last_ns = std::max(r.last_ns, ev.ns);
    }
    return r;
}

std::string set_journal_aside(const std::string& path) {
    std::string to = path + ".set-aside-" + stamp();
    for (int n = 2; ::access(to.c_str(), F_OK) == 0 && n < 100; ++n)
        to = path + ".set-aside-" + stamp() + "-" + std::to_string(n);
    return std::rename(path.c_str(), to.c_str()) == 0 ? to : std::string();
}

bool put_folder_files(const std::string& dir, const FolderFiles& files, std::string& error) {
    const FolderFiles now = read_folder_files(dir);
    for (const auto& [name, bytes] : files.files) {
        if (!is_game_file(name)) continue;
        const std::string path = in(dir, name);
        if (bytes) {
            if (read_small(path) == bytes) continue;
            if (!put_whole(path, *bytes, error)) return false;
        } else if (std::remove(path.c_str()) != 0 && errno != ENOENT) {
            error = path + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

std::unique_ptr<Journal> Journal::take(const std::string& dir, std::string& why) {
    std::unique_ptr<Journal> j(new Journal);
    j->dir_ = dir;
    j->path_ = in(dir, journal_name);
    // The folder itself is locked, for as long as the program runs: a
    // second one on it keeps no journal, and cannot resume the first one's.
    j->lock_fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (j->lock_fd_ < 0) {
        why = "this run keeps no journal: " + printable(dir) + ": " + std::strerror(errno);
        return nullptr;
    }
    if (::flock(j->lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        why = "another budkeep is playing with " + printable(dir) + ": this run keeps no journal";
        return nullptr;
    }
    return j;
}

bool Journal::start(const Options& o, pc::Machine& m, const FolderFiles& start, bool resuming, std::string& why) {
    writing_ = resuming ? path_ + ".new" : path_;
    try {
        recorder_ = std::make_unique<Recorder>(writing_, o, m, journal_name, folder_lines(start));
    } catch (const std::exception& e) {
        why = std::string(e.what()) + ": this run keeps no journal";
        finished_ = true;
        return false;
    }
    return true;
}

Journal::~Journal() {
    // A run that never got going (no window to open) has no game to bring back.
    if (recorder_ && !finished_) {
        recorder_.reset();
        std::remove(writing_.c_str());
    }
    recorder_.reset();
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool Journal::caught_up(std::string& error) {
    if (writing_ == path_) return true;
    if (std::rename(writing_.c_str(), path_.c_str()) != 0) {
        error = "cannot put the continued journal in place: " + printable(path_) + ": " + std::strerror(errno);
        return false;
    }
    writing_ = path_;
    return true;
}

void Journal::abandon() {
    recorder_.reset();
    finished_ = true;
    if (writing_ != path_) std::remove(writing_.c_str());
}

bool Journal::finish(pc::Machine& m, bool from_outside, std::string& error) {
    if (finished_ || !recorder_) return true;
    finished_ = true;
    const bool ok = recorder_->finish(m, from_outside, error);
    // Stopped before a resume caught up: the old journal is still the way back.
    if (writing_ != path_) {
        std::remove(writing_.c_str());
        return ok;
    }
    // A game the player left needs no bringing back; one that could not be
    // written whole is no way back to it.
    if (!from_outside || !ok) std::remove(path_.c_str());
    return ok;
}

}  // namespace host
