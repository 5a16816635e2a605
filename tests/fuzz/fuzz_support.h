// What the fuzz targets share: a scratch folder, a check that stops the
// fuzzer with a message, and small file helpers.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fuzzing {

// Standard error as the process started: libFuzzer's -close_fd_mask=2
// points fd 2 at /dev/null once main runs, and a failed check must still
// say what failed.
inline const int report_fd = ::dup(2);

// A property of the reader failed: the input is a finding like any crash.
#define FUZZ_CHECK(cond, ...)                                                              \
    do {                                                                                   \
        if (!(cond)) {                                                                     \
            char fuzz_why_[1024];                                                          \
            std::snprintf(fuzz_why_, sizeof fuzz_why_, __VA_ARGS__);                       \
            ::dprintf(fuzzing::report_fd, "fuzz check failed at %s:%d: %s: %s\n", __FILE__, __LINE__, #cond, \
                      fuzz_why_);                                                          \
            std::abort();                                                                  \
        }                                                                                  \
    } while (0)

// One folder per process, under $TMPDIR (run.sh gives every run its own and
// removes it): the targets write real files, as the game does.
inline const std::filesystem::path& scratch() {
    // Never destroyed: the exit handler that removes it runs after the
    // statics are gone.
    static const std::filesystem::path* dir = [] {
        const char* base = std::getenv("TMPDIR");
        std::string tmpl = std::string(base && *base ? base : "/tmp") + "/budkeep-fuzz-XXXXXX";
        if (!mkdtemp(tmpl.data())) {
            std::perror("budkeep fuzz: mkdtemp");
            std::abort();
        }
        auto* p = new std::filesystem::path(tmpl);
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(scratch(), ec);
        });
        return p;
    }();
    return *dir;
}

inline std::string slurp(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void put(const std::filesystem::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

}  // namespace fuzzing
