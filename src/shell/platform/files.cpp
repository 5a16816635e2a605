#include "shell/platform/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <vector>

#include "shell/platform/machine.h"

namespace pc {

struct FILE {
    Machine* owner = nullptr;
    int fd = -1;
    bool writing = false;
    bool failed = false;  // a write went wrong (and was reported): the temporary file is never put in place
    bool at_end = false;  // a read stopped at the end of the file: told at the close
    std::string name;     // as the game gave it
    std::string path;     // where the game's name leads (through a symlink: its target)
    std::string tmp;      // "wb": what the writes go to until fclose
    std::size_t pos = 0;  // bytes read so far
};

namespace {

DiskFaults faults;
int last_errno = 0;
std::vector<FILE*> open_files;
std::chrono::milliseconds patience{10'000};

constexpr const char* tmp_mark = ".budkeep-tmp-";
constexpr std::size_t tmp_digits = 16;

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string base_of(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The file a chain of symlinks ends at; a dangling link's target is where
// the new file goes. Empty with errno set on failure (ELOOP for a cycle).
std::string resolve(std::string path) {
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? path : std::string();
        if (!S_ISLNK(st.st_mode)) return path;
        std::vector<char> buf(static_cast<std::size_t>(std::max<off_t>(st.st_size, PATH_MAX)) + 1);
        const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size() - 1);
        if (n < 0) return {};
        std::string to(buf.data(), static_cast<std::size_t>(n));
        path = to.starts_with('/') ? to : folder_of(path) + "/" + to;
    }
    errno = ELOOP;
    return {};
}

std::uint64_t random_bits() {
    std::uint64_t v;
    if (::getrandom(&v, sizeof v, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof v)) return v;
    // No entropy yet (early boot): the clock, the pid and a counter, mixed.
    static std::atomic<std::uint64_t> counter{0};
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    v = static_cast<std::uint64_t>(ts.tv_sec) * 1'000'000'007ULL + static_cast<std::uint64_t>(ts.tv_nsec) +
        (static_cast<std::uint64_t>(::getpid()) << 32) + counter++ * 0x9E3779B97F4A7C15ULL;
    v ^= v >> 30;
    v *= 0xBF58476D1CE4E5B9ULL;
    v ^= v >> 27;
    v *= 0x94D049BB133111EBULL;
    return v ^ (v >> 31);
}

bool is_tmp_of(const std::string& entry, const std::string& base) {
    const std::string prefix = "." + base + tmp_mark;
    if (entry.size() != prefix.size() + tmp_digits || !entry.starts_with(prefix)) return false;
    return std::all_of(entry.begin() + static_cast<std::ptrdiff_t>(prefix.size()), entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Earlier versions named them "<name>.tmp<pid>-<n>" and never removed them.
bool is_old_tmp_of(const std::string& entry, const std::string& base) {
    const std::string prefix = base + ".tmp";
    if (!entry.starts_with(prefix)) return false;
    const std::string rest = entry.substr(prefix.size());
    const auto dash = rest.find('-');
    auto digits = [](std::string_view s) {
        return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    return dash != std::string::npos && digits(std::string_view(rest).substr(0, dash)) &&
           digits(std::string_view(rest).substr(dash + 1));
}

// Temporaries of target's name that no live writer holds: what a killed
// run left behind.
void remove_leftovers(const std::string& target) {
    const std::string dir = folder_of(target), base = base_of(target);
    DIR* d = ::opendir(dir.c_str());
    if (!d) return;
    while (const dirent* e = ::readdir(d)) {
        const std::string entry = e->d_name;
        const bool ours = is_tmp_of(entry, base);
        if (!ours && !is_old_tmp_of(entry, base)) continue;
        const std::string path = dir + "/" + entry;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st;
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!ours || ::flock(fd, LOCK_EX | LOCK_NB) == 0))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(d);
}

// A fresh, locked file next to target, so that the final rename stays
// within one file system. -1 with errno set on failure.
int create_temp(const std::string& target, std::string& tmp) {
    remove_leftovers(target);
    const std::string stem = folder_of(target) + "/." + base_of(target) + tmp_mark;
    for (int tries = 0; tries < 100; ++tries) {
        char digits[tmp_digits + 1];
        std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random_bits()));
        tmp = stem + digits;
        const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return -1;
        }
        // Another run's clean-up may have taken it for a leftover in the
        // instant before the lock: then it is gone (or about to be), and
        // another name it is.
        struct stat st;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0 && ::fstat(fd, &st) == 0 && st.st_nlink > 0) return fd;
        ::close(fd);
    }
    errno = EEXIST;
    return -1;
}

// rename(2), but never over another file: renameat2's RENAME_NOREPLACE; on
// a file system without it, a second link and the old one's removal; with no
// hard links either (FAT, the browser's), a look before an ordinary rename,
// the one way left, with a moment in which another program's new file of
// that name would be lost.
int rename_no_replace(const std::string& from, const std::string& to) {
#ifdef RENAME_NOREPLACE
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
#endif
    if (::link(from.c_str(), to.c_str()) == 0) {
        // Should the old name stay, the next write of it replaces it all the same.
        ::unlink(from.c_str());
        return 0;
    }
    if (errno != EPERM && errno != EMLINK && errno != ENOSYS && errno != EOPNOTSUPP) return -1;
    struct stat st;
    if (::lstat(to.c_str(), &st) == 0) {
        errno = EEXIST;
        return -1;
    }
    if (errno != ENOENT) return -1;
    return std::rename(from.c_str(), to.c_str());
}

// The date and time for a kept file's name: the host's wall clock; with no
// host, the machine's own calendar.
std::string stamp(Machine& mc) {
    if (Host* h = mc.host()) return h->local_stamp();
    const std::time_t t = static_cast<std::time_t>(mc.calendar_seconds());
    std::tm tm{};
    char buf[32];
    if (!gmtime_r(&t, &tm) || std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm) == 0) return "00000000-000000";
    return buf;
}

// Moves target to "<target>.short-<stamp>", or the first of "-2", "-3"...
// after it that is free. kept: the last name tried; false with errno set.
bool move_aside(Machine& mc, const std::string& target, std::string& kept) {
    const std::string stem = target + ".short-" + stamp(mc);
    for (int n = 1; n <= 100; ++n) {
        kept = n == 1 ? stem : stem + "-" + std::to_string(n);
        if (faults.write_protected) {
            errno = EROFS;
            return false;
        }
        if (rename_no_replace(target, kept) == 0) return true;
        if (errno != EEXIST) return false;
    }
    return false;
}

bool bare_name(const char* name) {
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

const std::string& data_dir() {
    static const std::string here = ".";
    const std::string& dir = m().config().data_dir;
    return dir.empty() ? here : dir;
}

std::string in_data_dir(const char* name) { return data_dir() + "/" + name; }

// Whole items only count; a short transfer leaves a partial one behind.
std::size_t items_of(std::size_t bytes, std::size_t size) { return size ? bytes / size : 0; }

bool product(std::size_t size, std::size_t n, std::size_t& bytes) {
    if (size && n > static_cast<std::size_t>(-1) / size) return false;
    bytes = size * n;
    return true;
}

const char* reason_for(const struct stat& st) { return S_ISDIR(st.st_mode) ? "it is a folder" : "it is not a plain file"; }

// The data folder as the user's lines name it: absolute, no trailing '/'.
std::string shown(const std::string& path) {
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    const std::string s = ec ? path : abs.lexically_normal().string();
    return s.size() > 1 && s.ends_with('/') ? s.substr(0, s.size() - 1) : s;
}

// Sets the run-time errno and tells the user, once, what failed.
void report(Machine& mc, bool writing, const std::string& name, int err, const std::string& why = {}) {
    last_errno = err;
    std::string line = std::string(writing ? "cannot write " : "cannot read ") + name + " in " + shown(data_dir()) +
                       ": " + (why.empty() ? std::strerror(err) : why);
    if (Host* h = mc.host()) h->warn(line);
}

void forget(FILE* f) { std::erase(open_files, f); }

// Opens a "wb" stream's temporary file, or says why not.
bool open_for_writing(FILE* f, int& err, std::string& why) {
    const std::string target = resolve(f->path);
    if (target.empty()) {
        err = errno;
        return false;
    }
    f->path = target;
    struct stat st;
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) {
        err = errno;
        return false;
    }
    // Writing in place would need leave to write the old file; the rename
    // must not get round a read-only file, or replace a folder.
    if (exists && !S_ISREG(st.st_mode)) {
        err = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        why = reason_for(st);
        return false;
    }
    if (exists && ::access(target.c_str(), W_OK) != 0) {
        err = errno;
        return false;
    }
    if (faults.write_protected) {
        err = EROFS;
        return false;
    }
    f->fd = create_temp(target, f->tmp);
    if (f->fd < 0) {
        err = errno;
        return false;
    }
    // The new file keeps the old one's permissions.
    if (exists) ::fchmod(f->fd, st.st_mode & 07777);
    return true;
}

bool open_for_reading(FILE* f, int& err, std::string& why) {
    if (faults.unreadable) {
        struct stat st;
        if (::stat(f->path.c_str(), &st) == 0) {
            err = faults.unreadable;
            return false;
        }
    }
    // Non-blocking so that a FIFO of that name cannot hang the program.
    f->fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (f->fd < 0) {
        err = errno;
        return false;
    }
    // Only a plain file is a file to DOS.
    struct stat st;
    const bool known = ::fstat(f->fd, &st) == 0;
    if (!known || !S_ISREG(st.st_mode)) {
        err = !known ? errno : S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
        if (known) why = reason_for(st);
        ::close(f->fd);
        f->fd = -1;
        return false;
    }
    return true;
}

}  // namespace

DiskFaults& disk_faults() { return faults; }
int errno_value() { return last_errno; }
std::chrono::milliseconds& in_place_patience() { return patience; }

FILE* fopen(const char* name, const char* mode) {
    Machine& mc = m();
    mc.charge(mc.costs().file_open);
    const bool writing = mode && std::strcmp(mode, "wb") == 0;
    if (!bare_name(name) || !mode || (!writing && std::strcmp(mode, "rb") != 0)) {
        last_errno = EINVAL;
        return nullptr;
    }

    auto f = new FILE;
    f->owner = &mc;
    f->writing = writing;
    f->name = name;
    f->path = in_data_dir(name);
    int err = 0;
    std::string why;
    if (!(writing ? open_for_writing(f, err, why) : open_for_reading(f, err, why))) {
        delete f;
        // No such file is what a first run finds: the caller decides.
        if (!writing && err == ENOENT)
            last_errno = err;
        else
            report(mc, writing, name, err, why);
        return nullptr;
    }
    open_files.push_back(f);
    return f;
}

std::size_t fread(void* buf, std::size_t size, std::size_t n, FILE* f) {
    Machine& mc = m();
    mc.charge(mc.costs().file_call);
    std::size_t want;
    if (!f || f->writing || !product(size, n, want)) return 0;
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    int err = faults.bad_sectors ? EIO : 0;
    while (got < want && !err) {
        ssize_t r = ::read(f->fd, p + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) err = errno;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    f->pos += got;
    mc.charge(static_cast<std::uint64_t>(got) * mc.costs().file_byte);
    if (err)
        report(mc, false, f->name, err);
    else if (got < want)
        f->at_end = true;
    return items_of(got, size);
}

std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, FILE* f) {
    Machine& mc = m();
    mc.charge(mc.costs().file_call);
    std::size_t want;
    if (!f || !f->writing || f->failed || !product(size, n, want)) return 0;
    // The disk takes what space it has left, then reports the failure.
    std::size_t allowed = want;
    int err = 0;
    if (faults.space < want) {
        allowed = faults.space;
        err = ENOSPC;
    }
    const auto* p = static_cast<const unsigned char*>(buf);
    std::size_t put = 0;
    while (put < allowed) {
        ssize_t r = ::write(f->fd, p + put, allowed - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            err = r < 0 ? errno : EIO;
            break;
        }
        put += static_cast<std::size_t>(r);
    }
    if (faults.space != static_cast<std::size_t>(-1)) faults.space -= put;
    mc.charge(static_cast<std::uint64_t>(put) * mc.costs().file_byte);
    if (err) {
        f->failed = true;
        report(mc, true, f->name, err);
    }
    return items_of(put, size);
}

int fclose(FILE* f) {
    if (!f) return EOF;
    Machine& mc = m();
    // The end of a file is no error to the C library, but the game never
    // asks for more than a whole file of its own.
    if (f->at_end) {
        f->at_end = false;
        report(mc, false, f->name, 0, "it ends after " + std::to_string(f->pos) + " bytes");
    }
    // Charged first: should the program end in it, the stream is still
    // there for close_files to end.
    mc.charge(f->writing ? mc.costs().file_close : mc.costs().file_call);
    forget(f);
    int result = 0;
    if (f->writing) {
        // On the disk before it replaces the old file: a crash after the
        // rename must not leave an empty file in its place. Renamed while
        // still open, so that the lock marks it as ours until it is gone.
        int err = 0;
        if (!f->failed && ::fsync(f->fd) != 0) err = errno;
        if (!f->failed && !err && std::rename(f->tmp.c_str(), f->path.c_str()) != 0) err = errno;
        if (f->failed || err) ::unlink(f->tmp.c_str());
        if (::close(f->fd) != 0 && !f->failed && !err) err = errno;
        if (f->failed || err) result = EOF;
        if (err) report(mc, true, f->name, err);
    } else {
        ::close(f->fd);
    }
    delete f;
    return result;
}

int feof(FILE* f) { return f && f->at_end ? 1 : 0; }

bool keep_aside(FILE* f, std::size_t whole, const std::string& then) {
    if (!f) return false;
    if (f->writing) {
        fclose(f);
        last_errno = EINVAL;
        return false;
    }
    Machine& mc = m();
    mc.charge(mc.costs().file_call);
    forget(f);
    ::close(f->fd);
    std::string kept;
    int err = 0;
    const std::string target = resolve(f->path);
    if (target.empty())
        err = errno;
    else if (!move_aside(mc, target, kept))
        err = errno;
    // Beside the game's name it needs no folder; beside a link's target it does.
    const std::string kept_shown = target == f->path ? base_of(kept) : shown(kept);
    const std::string sizes = std::to_string(f->pos) + " of " + std::to_string(whole) + " bytes";
    if (err) {
        report(mc, false, f->name, err,
               "it ends after " + sizes + (kept.empty() ? "" : " and cannot be renamed to " + kept_shown) + ": " +
                   std::strerror(err));
    } else if (Host* h = mc.host()) {
        h->warn(f->name + " in " + shown(data_dir()) + " was short (" + sizes + "); kept as " + kept_shown +
                (then.empty() ? "" : ", " + then));
    }
    delete f;
    return err == 0;
}

void close_files(Machine& owner) {
    std::vector<FILE*> mine;
    for (FILE* f : open_files)
        if (f->owner == &owner) mine.push_back(f);
    for (FILE* f : mine) {
        forget(f);
        if (f->writing) ::unlink(f->tmp.c_str());
        ::close(f->fd);
        delete f;
    }
}

namespace {

// Holds SIGPIPE back while writes go in place, so that a reader that went
// away is an error of the write, not the end of the program.
class PipeSignalHeld {
public:
    PipeSignalHeld() {
        sigemptyset(&pipe_only_);
        sigaddset(&pipe_only_, SIGPIPE);
        pthread_sigmask(SIG_BLOCK, &pipe_only_, &before_);
    }
    ~PipeSignalHeld() {
        // A SIGPIPE raised by these writes waits, blocked: take it. Had the
        // thread blocked SIGPIPE already, a pending one may not be ours.
        sigset_t pending;
        sigpending(&pending);
        if (sigismember(&pending, SIGPIPE) && !sigismember(&before_, SIGPIPE)) {
            const timespec zero{0, 0};
            sigtimedwait(&pipe_only_, nullptr, &zero);
        }
        pthread_sigmask(SIG_SETMASK, &before_, nullptr);
    }
    PipeSignalHeld(const PipeSignalHeld&) = delete;
    PipeSignalHeld& operator=(const PipeSignalHeld&) = delete;

private:
    sigset_t pipe_only_, before_;
};

// Writes into fd, waiting for the reader in turns of at most `patience`.
bool put_in_place(int fd, const unsigned char* p, std::size_t n, std::string& why) {
    for (std::size_t put = 0; put < n;) {
        pollfd pfd{fd, POLLOUT, 0};
        const int ready = ::poll(&pfd, 1, static_cast<int>(patience.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
            why = "the reader took nothing for " + std::to_string(patience.count()) + " ms";
            return false;
        }
        // PIPE_BUF: once poll says there is room, a write of this much does not block.
        const ssize_t r = ::write(fd, p + put, std::min<std::size_t>(n - put, 4096));
        if (r < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (r <= 0) {
            why = r < 0 ? std::strerror(errno) : "nothing written";
            return false;
        }
        put += static_cast<std::size_t>(r);
    }
    return true;
}

// A FIFO's writer cannot open it before a reader has: wait for one.
int open_fifo(const std::string& path, std::string& why) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) return fd;
        if (errno != ENXIO) {
            why = std::strerror(errno);
            return -1;
        }
        if (std::chrono::steady_clock::now() - start >= patience) {
            why = "no reader opened the FIFO within " + std::to_string(patience.count()) + " ms";
            return -1;
        }
        ::usleep(10'000);
    }
}

}  // namespace

bool OutputStream::open(const std::string& path, std::string* error) {
    abandon();
    path_ = path;
    why_.clear();
    failed_ = seekable_ = false;
    base_ = 0;
    auto refuse = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (path.empty()) return refuse("no file name");
    if (path == "-") {
        fd_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) return refuse(std::string("standard output: ") + std::strerror(errno));
        std::fflush(stdout);
        // Sent to a file (not to append): its start can be gone back to.
        struct stat st;
        const int flags = ::fcntl(fd_, F_GETFL);
        const off_t at = ::lseek(fd_, 0, SEEK_CUR);
        seekable_ = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && flags >= 0 && !(flags & O_APPEND) && at >= 0;
        if (seekable_) base_ = static_cast<std::uint64_t>(at);
        return true;
    }

    // A device or a FIFO is opened by the name given: /dev/stdout and
    // /proc/self/fd/N lead to a pipe through a link no path can follow.
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))) {
        fd_ = ::open(path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
        return fd_ >= 0 ? true : refuse(std::strerror(errno));
    }
    if (::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode)) {
        std::string why;
        fd_ = open_fifo(path, why);
        return fd_ >= 0 ? true : refuse(why);
    }

    const std::string target = resolve(path);
    if (target.empty()) return refuse(std::strerror(errno));
    const bool exists = ::stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return refuse(std::strerror(errno));
    if (exists && S_ISDIR(st.st_mode)) return refuse("is a folder; name a file in it");
    if (exists && !S_ISREG(st.st_mode)) return refuse("not a file, a device or a FIFO");
    if (exists && ::access(target.c_str(), W_OK) != 0) return refuse(std::strerror(errno));

    std::string tmp;
    const int tfd = create_temp(target, tmp);
    if (tfd < 0) return refuse(std::strerror(errno));
    if (exists) ::fchmod(tfd, st.st_mode & 07777);
    file_ = ::fdopen(tfd, "wb");
    if (!file_) {
        const int err = errno;
        ::unlink(tmp.c_str());
        ::close(tfd);
        return refuse(std::strerror(err));
    }
    target_ = target;
    tmp_ = tmp;
    seekable_ = true;
    return true;
}

bool OutputStream::fail(const std::string& why) {
    if (!failed_) why_ = why;
    failed_ = true;
    // Nothing of it can be put in place now: the room on the disk is freed
    // at once, for the program's own files.
    abandon();
    return false;
}

bool OutputStream::write(const void* data, std::size_t n) {
    if (failed_) return false;
    if (file_) {
        errno = 0;
        if (std::fwrite(data, 1, n, file_) != n) return fail(errno ? std::strerror(errno) : "write failed");
        return true;
    }
    if (fd_ < 0) return fail("not open");
    PipeSignalHeld held;
    std::string why;
    return put_in_place(fd_, static_cast<const unsigned char*>(data), n, why) || fail(why);
}

bool OutputStream::write_at(std::uint64_t offset, const void* data, std::size_t n) {
    if (failed_) return false;
    if (!seekable_) return fail("cannot go back in it");
    if (file_ && std::fflush(file_) != 0) return fail(std::strerror(errno));
    const int fd = file_ ? ::fileno(file_) : fd_;
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t put = 0; put < n;) {
        const ssize_t r = ::pwrite(fd, p + put, n - put, static_cast<off_t>(base_ + offset + put));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return fail(r < 0 ? std::strerror(errno) : "nothing written");
        put += static_cast<std::size_t>(r);
    }
    return true;
}

bool OutputStream::commit(std::string* error) {
    if (failed_) {
        // Reported below; nothing is left to end.
    } else if (file_) {
        // Renamed before the close, while the lock still marks it as ours.
        if (std::fflush(file_) != 0 || std::rename(tmp_.c_str(), target_.c_str()) != 0) {
            fail(std::strerror(errno));
        } else {
            const bool closed = std::fclose(file_) == 0;
            const int err = errno;
            file_ = nullptr;
            tmp_.clear();
            // Renamed already, but the data may not have reached the disk.
            if (!closed) fail(std::strerror(err));
        }
    } else if (fd_ >= 0) {
        const bool closed = ::close(fd_) == 0;
        const int err = errno;
        fd_ = -1;
        if (!closed) fail(std::strerror(err));
    } else {
        fail("not open");
    }
    if (failed_ && error) *error = path_ + ": " + why_;
    return !failed_;
}

void OutputStream::abandon() {
    if (file_) {
        ::unlink(tmp_.c_str());
        std::fclose(file_);
        file_ = nullptr;
        tmp_.clear();
    }
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    seekable_ = false;
}

bool write_output(const std::string& path, const std::function<bool(std::FILE*, std::string& why)>& write,
                  std::string* error) {
    OutputStream out;
    if (!out.open(path, error)) return false;
    auto fail = [&](const std::string& why) {
        out.abandon();
        if (error) *error = path + ": " + why;
        return false;
    };
    // Runs write into f, and tells why when it or the flush failed.
    auto fill = [&](std::FILE* f, std::string& why) {
        errno = 0;
        bool ok = write(f, why);
        if (ok && std::fflush(f) != 0) ok = false;
        if (!ok && why.empty()) why = errno ? std::strerror(errno) : "write failed";
        return ok;
    };

    std::string why;
    if (std::FILE* f = out.file()) return fill(f, why) ? out.commit(error) : fail(why);

    // Filled apart first, so that a slow reader holds up only the copy,
    // which gives up in time, never the writer's own stdio.
    std::FILE* stage = std::tmpfile();
    if (!stage) return fail(std::string("no room to prepare it: ") + std::strerror(errno));
    bool ok = fill(stage, why);
    if (ok) {
        std::rewind(stage);
        char buf[8192];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, stage)) > 0;)
            if (!out.write(buf, n)) break;
        if (std::ferror(stage)) {
            why = "cannot read back what was written";
            ok = false;
        }
    }
    std::fclose(stage);
    return ok ? out.commit(error) : fail(why);
}

bool output_possible(const std::string& path, std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    if (path.empty()) return fail("no file name");
    if (path == "-") return true;
    const std::string target = resolve(path);
    if (target.empty()) return fail(std::strerror(errno));
    struct stat st;
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail("is a folder; name a file in it");
        return true;
    }
    if (errno != ENOENT) return fail(std::strerror(errno));
    const std::string dir = folder_of(target);
    if (::stat(dir.c_str(), &st) != 0) return fail(std::string("its folder: ") + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return fail("its folder is not a folder");
    return true;
}

std::string data_dir_problem(const std::string& dir) {
    const std::string shown = dir.empty() ? "." : dir;
    struct stat st;
    std::string why;
    if (::stat(shown.c_str(), &st) != 0)
        why = std::strerror(errno);
    else if (!S_ISDIR(st.st_mode))
        why = "not a folder";
    else
        return {};
    return "cannot use the data folder " + shown + ": " + why + "; the game runs without its saved game and list";
}

}  // namespace pc
