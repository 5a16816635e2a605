// The WAV writer on any rate and any samples, handed to it in pieces: a
// rate above zero gives a RIFF/WAVE file whose header and data read back
// exactly, wherever the pieces end; any other rate is refused with a message
// naming the file, and no file is left.
//
// Input: four bytes of rate (little-endian, signed), then the samples. A
// piece is as long as the low 12 bits of its first sample say, plus one.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "host/output/wav.h"

namespace {

std::uint32_t le(const std::string& b, std::size_t at, int bytes) {
    std::uint32_t v = 0;
    for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[at + i])) << (8 * i);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::size_t at = 0;
    std::uint32_t raw = 0;
    for (int i = 0; i < 4; ++i, ++at) raw |= static_cast<std::uint32_t>(at < size ? data[at] : 0) << (8 * i);
    const auto rate = static_cast<std::int32_t>(raw);
    std::vector<std::int16_t> samples;
    for (; at + 1 < size; at += 2) samples.push_back(static_cast<std::int16_t>(data[at] | data[at + 1] << 8));

    const auto& dir = fuzzing::scratch();
    const auto file = dir / "sound.wav";
    std::string error;
    host::WavWriter wav;
    bool ok = wav.open(file.string(), rate, &error);
    for (std::size_t i = 0; ok && i < samples.size();) {
        const std::size_t n = std::min<std::size_t>(samples.size() - i, (samples[i] & 0xFFF) + 1);
        wav.add(samples.data() + i, n);
        i += n;
    }
    ok = ok && wav.finish(&error);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir)) {
        FUZZ_CHECK(e.path() == file, "left behind: %s", e.path().c_str());
        ++files;
    }
    if (rate <= 0) {
        FUZZ_CHECK(!ok && files == 0 && error.rfind(file.string() + ": ", 0) == 0, "rate %d: %s", rate, error.c_str());
        return 0;
    }
    FUZZ_CHECK(ok && files == 1, "rate %d: %s", rate, error.c_str());

    const std::string b = fuzzing::slurp(file);
    const std::size_t data_bytes = 2 * samples.size();
    FUZZ_CHECK(b.size() == 44 + data_bytes, "%zu bytes for %zu samples", b.size(), samples.size());
    FUZZ_CHECK(b.compare(0, 4, "RIFF") == 0 && b.compare(8, 8, "WAVEfmt ") == 0 && b.compare(36, 4, "data") == 0,
               "not a RIFF/WAVE header");
    FUZZ_CHECK(le(b, 4, 4) == 36 + data_bytes && le(b, 16, 4) == 16 && le(b, 20, 2) == 1 && le(b, 22, 2) == 1,
               "chunk sizes or format");
    FUZZ_CHECK(le(b, 24, 4) == static_cast<std::uint32_t>(rate), "rate %u, not %d", le(b, 24, 4), rate);
    // The byte rate is a 32-bit field: a rate beyond 2^31 / 2 wraps there.
    FUZZ_CHECK(le(b, 28, 4) == static_cast<std::uint32_t>(rate) * 2u && le(b, 32, 2) == 2 && le(b, 34, 2) == 16,
               "byte rate, block or bits");
    FUZZ_CHECK(le(b, 40, 4) == data_bytes, "data size %u", le(b, 40, 4));
    for (std::size_t i = 0; i < samples.size(); ++i)
        FUZZ_CHECK(static_cast<std::int16_t>(le(b, 44 + 2 * i, 2)) == samples[i], "sample %zu", i);
    std::filesystem::remove(file);
    return 0;
}
