#include "host/console_out.h"

#include <cstdio>

#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {
std::FILE* stream = stdout;
bool line_open = false;  // the last text written did not end a line
}  // namespace

bool is_standard_output(const std::string& path) {
    if (path == "-") return true;
    struct stat out {}, named {};
    if (::fstat(STDOUT_FILENO, &out) != 0 || ::stat(path.c_str(), &named) != 0) return false;
    // Text in /dev/null corrupts nothing; a terminal it shares would.
    if (S_ISCHR(out.st_mode) && !::isatty(STDOUT_FILENO)) return false;
    return out.st_dev == named.st_dev && out.st_ino == named.st_ino && out.st_rdev == named.st_rdev;
}

void console_to_stderr() { stream = stderr; }

void console_write(std::string_view text) {
    if (text.empty()) return;
    std::fwrite(text.data(), 1, text.size(), stream);
    std::fflush(stream);
    line_open = text.back() != '\n';
}

void console_end() {
    if (!line_open) return;
    struct stat st {};
    const int fd = fileno(stream);
    if (::isatty(fd) || (::fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode))) {
        std::fputc('\n', stream);
        std::fflush(stream);
    }
    line_open = false;
}

}  // namespace host
