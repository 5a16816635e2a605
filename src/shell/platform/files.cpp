#include "shell/platform/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

#include "shell/platform/machine.h"

namespace pc {

struct FILE {
    int fd = -1;
    bool writing = false;
    bool failed = false;  // a write went wrong: the temporary file is never put in place
    std::string path;     // the file itself
    std::string tmp;      // "wb": what the writes go to until fclose
};

namespace {

DiskFaults faults;
std::atomic<unsigned> serial{0};

// A fresh file next to path, so that the final rename stays within one
// file system. -1 with errno set on failure.
int create_temp(const std::string& path, std::string& tmp) {
    tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

bool bare_name(const char* name) {
    return name && *name && std::strchr(name, '/') == nullptr && std::strcmp(name, ".") != 0 &&
           std::strcmp(name, "..") != 0;
}

std::string in_data_dir(const char* name) {
    const std::string& dir = m().config().data_dir;
    return (dir.empty() ? std::string(".") : dir) + "/" + name;
}

// Whole items only count; a short transfer leaves a partial one behind.
std::size_t items_of(std::size_t bytes, std::size_t size) { return size ? bytes / size : 0; }

bool product(std::size_t size, std::size_t n, std::size_t& bytes) {
    if (size && n > static_cast<std::size_t>(-1) / size) return false;
    bytes = size * n;
    return true;
}

}  // namespace

DiskFaults& disk_faults() { return faults; }

FILE* fopen(const char* name, const char* mode) {
    Machine& mc = m();
    mc.charge(mc.costs().file_open);
    if (!bare_name(name) || !mode) return nullptr;
    const bool writing = std::strcmp(mode, "wb") == 0;
    if (!writing && std::strcmp(mode, "rb") != 0) return nullptr;

    auto f = new FILE;
    f->writing = writing;
    f->path = in_data_dir(name);
    if (writing) {
        // Writing in place would need leave to write the old file; the
        // rename must not get round a read-only file, or replace a folder.
        struct stat st;
        const bool exists = ::stat(f->path.c_str(), &st) == 0;
        const bool may = exists ? S_ISREG(st.st_mode) && ::access(f->path.c_str(), W_OK) == 0 : errno == ENOENT;
        if (may && !faults.write_protected) f->fd = create_temp(f->path, f->tmp);
        // The new file keeps the old one's permissions.
        if (f->fd >= 0 && exists) ::fchmod(f->fd, st.st_mode & 07777);
    } else {
        // Non-blocking so that a FIFO of that name cannot hang the program;
        // only a plain file is a file to DOS.
        f->fd = ::open(f->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        struct stat st;
        if (f->fd >= 0 && (::fstat(f->fd, &st) != 0 || !S_ISREG(st.st_mode))) {
            ::close(f->fd);
            f->fd = -1;
        }
    }
    if (f->fd < 0) {
        delete f;
        return nullptr;
    }
    return f;
}

std::size_t fread(void* buf, std::size_t size, std::size_t n, FILE* f) {
    Machine& mc = m();
    mc.charge(mc.costs().file_call);
    std::size_t want;
    if (!f || f->writing || !product(size, n, want)) return 0;
    auto* p = static_cast<unsigned char*>(buf);
    std::size_t got = 0;
    while (got < want) {
        ssize_t r = ::read(f->fd, p + got, want - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        got += static_cast<std::size_t>(r);
    }
    mc.charge(static_cast<std::uint64_t>(got) * mc.costs().file_byte);
    return items_of(got, size);
}

std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, FILE* f) {
    Machine& mc = m();
    mc.charge(mc.costs().file_call);
    std::size_t want;
    if (!f || !f->writing || f->failed || !product(size, n, want)) return 0;
    // The disk takes what space it has left, then reports the failure.
    std::size_t allowed = want;
    if (faults.space < want) {
        allowed = faults.space;
        f->failed = true;
    }
    const auto* p = static_cast<const unsigned char*>(buf);
    std::size_t put = 0;
    while (put < allowed) {
        ssize_t r = ::write(f->fd, p + put, allowed - put);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            f->failed = true;
            break;
        }
        put += static_cast<std::size_t>(r);
    }
    if (faults.space != static_cast<std::size_t>(-1)) faults.space -= put;
    mc.charge(static_cast<std::uint64_t>(put) * mc.costs().file_byte);
    return items_of(put, size);
}

int fclose(FILE* f) {
    if (!f) return EOF;
    Machine& mc = m();
    int result = 0;
    if (f->writing) {
        mc.charge(mc.costs().file_close);
        // On the disk before it replaces the old file: a crash after the
        // rename must not leave an empty file in its place.
        bool ok = !f->failed && ::fsync(f->fd) == 0;
        ok = ::close(f->fd) == 0 && ok;
        ok = ok && std::rename(f->tmp.c_str(), f->path.c_str()) == 0;
        if (!ok) {
            ::unlink(f->tmp.c_str());
            result = EOF;
        }
    } else {
        mc.charge(mc.costs().file_call);
        ::close(f->fd);
    }
    delete f;
    return result;
}

bool replace_file(const std::string& path, const std::function<bool(std::FILE*, std::string& why)>& write,
                  std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    std::string tmp;
    const int fd = create_temp(path, tmp);
    if (fd < 0) return fail(std::strerror(errno));
    std::FILE* f = ::fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        ::close(fd);
        ::unlink(tmp.c_str());
        return fail(std::strerror(err));
    }
    std::string why;
    errno = 0;
    bool ok = write(f, why);
    if (!ok && why.empty()) why = errno ? std::strerror(errno) : "write failed";
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        why = std::strerror(errno);
    }
    if (ok && std::rename(tmp.c_str(), path.c_str()) != 0) {
        ok = false;
        why = std::strerror(errno);
    }
    if (!ok) {
        ::unlink(tmp.c_str());
        return fail(why);
    }
    return true;
}

}  // namespace pc
