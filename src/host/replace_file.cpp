#include "host/replace_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace host {

bool replace_file(const std::string& path, const std::function<bool(std::FILE*, std::string& why)>& write,
                  std::string* error) {
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    static std::atomic<unsigned> serial{0};
    const std::string tmp = path + ".tmp" + std::to_string(getpid()) + "-" + std::to_string(serial++);
    const int fd = open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return fail(std::strerror(errno));
    std::FILE* f = fdopen(fd, "wb");
    if (!f) {
        const int err = errno;
        close(fd);
        unlink(tmp.c_str());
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
        unlink(tmp.c_str());
        return fail(why);
    }
    return true;
}

}  // namespace host
