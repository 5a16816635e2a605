#include "host/output/wav.h"

#include <algorithm>
#include <cstring>

namespace host {
namespace {

constexpr std::size_t header_bytes = 44;
constexpr std::size_t buffer_bytes = 64 * 1024;
constexpr std::uint32_t up_to_the_end = 0xFFFFFFFF;

void put16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

void put32(unsigned char* p, std::uint32_t v) {
    put16(p, static_cast<std::uint16_t>(v));
    put16(p + 2, static_cast<std::uint16_t>(v >> 16));
}

}  // namespace

bool WavWriter::open(const std::string& path, int rate, std::string* error) {
    path_ = path;
    error_.clear();
    write_failed_ = false;
    data_bytes_ = 0;
    buf_.clear();
    if (rate <= 0) {
        if (error) *error = path + ": bad sample rate " + std::to_string(rate);
        return false;
    }
    if (!out_.open(path, error)) return false;

    buf_.reserve(buffer_bytes);
    buf_.resize(header_bytes);
    unsigned char* h = buf_.data();
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, up_to_the_end);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);  // fmt chunk size
    put16(h + 20, 1);   // PCM
    put16(h + 22, 1);   // mono
    put32(h + 24, static_cast<std::uint32_t>(rate));
    put32(h + 28, static_cast<std::uint32_t>(rate) * 2);  // bytes per second
    put16(h + 32, 2);   // block align
    put16(h + 34, 16);  // bits per sample
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, up_to_the_end);
    return true;
}

bool WavWriter::flush() {
    if (!buf_.empty() && !out_.write(buf_.data(), buf_.size())) write_failed_ = true;
    buf_.clear();
    return !write_failed_;
}

void WavWriter::add(const std::int16_t* samples, std::size_t n) {
    if (!good()) return;
    if (!out_.in_place() && n > (limit_ - data_bytes_) / 2) {
        // It can be no file now: the disk gets none of the rest.
        error_ = path_ + ": too long for a WAV file";
        out_.abandon();
        buf_.clear();
        return;
    }
    data_bytes_ += 2 * static_cast<std::uint64_t>(n);
    for (std::size_t i = 0; i < n;) {
        const std::size_t take = std::min((buffer_bytes - buf_.size()) / 2, n - i);
        const std::size_t at = buf_.size();
        buf_.resize(at + 2 * take);
        // Little-endian on disk whatever the host.
        for (std::size_t k = 0; k < take; ++k) put16(buf_.data() + at + 2 * k, static_cast<std::uint16_t>(samples[i + k]));
        i += take;
        if (buf_.size() + 2 > buffer_bytes && !flush()) return;
    }
}

bool WavWriter::finish(std::string* error) {
    if (!error_.empty()) {
        out_.abandon();
        if (error) *error = error_;
        return false;
    }
    if (flush() && out_.seekable() && data_bytes_ <= limit_) {
        unsigned char size[4];
        put32(size, static_cast<std::uint32_t>(36 + data_bytes_));
        out_.write_at(4, size, 4);
        put32(size, static_cast<std::uint32_t>(data_bytes_));
        out_.write_at(40, size, 4);
    }
    // A failed write is the stream's to tell.
    return out_.commit(error);
}

bool write_wav(const std::string& path, int rate, const std::vector<std::int16_t>& samples,
               std::string* error) {
    WavWriter wav;
    if (!wav.open(path, rate, error)) return false;
    wav.add(samples.data(), samples.size());
    return wav.finish(error);
}

}  // namespace host
