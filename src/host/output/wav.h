// 16-bit PCM mono WAV files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "shell/platform/files.h"

namespace host {

// A WAV file written while its samples come, so that however long the sound
// only a buffer of it is held. It goes where pc::OutputStream puts it: a file
// appears complete, its header's sizes filled in, or not at all; a device, a
// FIFO or "-" (standard output) gets the samples as they come, after a
// header whose sizes say "up to the end" (0xFFFFFFFF), as streaming tools
// write and read them. Standard output sent to a file one may seek in gets
// the real sizes at the end.
class WavWriter {
public:
    // The most data a header can count.
    static constexpr std::uint64_t max_data_bytes = 0xFFFFFFFFULL - 36;

    // A file whose data would pass limit is refused ("too long for a WAV
    // file") and dropped as soon as it does; in place the data goes on, its
    // header open-ended. Only a test asks for less than a header holds.
    explicit WavWriter(std::uint64_t limit = max_data_bytes) : limit_(limit) {}

    // False, with error "<path>: <reason>", when path cannot be written.
    bool open(const std::string& path, int rate, std::string* error);
    // A failure here is kept for finish() to report; the samples after it
    // are dropped.
    void add(const std::int16_t* samples, std::size_t n);
    // Samples still go somewhere: no failure yet.
    bool good() const { return error_.empty() && !write_failed_; }
    // Puts the file in place, or ends the stream. False, with error set, if
    // that or anything before failed; an old file is then as it was.
    bool finish(std::string* error);

private:
    bool flush();

    pc::OutputStream out_;
    std::string path_, error_;
    std::vector<unsigned char> buf_;
    std::uint64_t data_bytes_ = 0;
    std::uint64_t limit_;
    bool write_failed_ = false;
};

// The whole of samples as one WAV file, as WavWriter writes it.
bool write_wav(const std::string& path, int rate, const std::vector<std::int16_t>& samples,
               std::string* error);

}  // namespace host
