#include "host/wav.h"

#include <cstdio>
#include <cstring>

#include "shell/platform/files.h"

namespace host {
namespace {

void set_error(std::string* error, const std::string& path, const std::string& what) {
    if (error) *error = path + ": " + what;
}

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

bool write_wav(const std::string& path, int rate, const std::vector<std::int16_t>& samples,
               std::string* error) {
    if (rate <= 0) {
        set_error(error, path, "bad sample rate " + std::to_string(rate));
        return false;
    }
    const std::uint64_t data_bytes = 2ULL * samples.size();
    if (data_bytes > 0xFFFFFFFFULL - 36) {
        set_error(error, path, "too long for a WAV file");
        return false;
    }

    unsigned char header[44];
    std::memcpy(header, "RIFF", 4);
    put32(header + 4, static_cast<std::uint32_t>(36 + data_bytes));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    put32(header + 16, 16);  // fmt chunk size
    put16(header + 20, 1);   // PCM
    put16(header + 22, 1);   // mono
    put32(header + 24, static_cast<std::uint32_t>(rate));
    put32(header + 28, static_cast<std::uint32_t>(rate) * 2);  // bytes per second
    put16(header + 32, 2);   // block align
    put16(header + 34, 16);  // bits per sample
    std::memcpy(header + 36, "data", 4);
    put32(header + 40, static_cast<std::uint32_t>(data_bytes));

    return pc::write_output(
        path,
        [&](std::FILE* f, std::string&) {
            if (std::fwrite(header, 1, sizeof header, f) != sizeof header) return false;
            // Little-endian on disk whatever the host.
            unsigned char buf[8192];
            std::size_t i = 0;
            while (i < samples.size()) {
                std::size_t n = 0;
                for (; n < sizeof buf / 2 && i < samples.size(); ++n, ++i)
                    put16(buf + 2 * n, static_cast<std::uint16_t>(samples[i]));
                if (std::fwrite(buf, 2, n, f) != n) return false;
            }
            return true;
        },
        error);
}

}  // namespace host
