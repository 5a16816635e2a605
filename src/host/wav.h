// 16-bit PCM mono WAV files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

// Writes a RIFF/WAVE file as pc::write_output writes: a file appears
// complete or not at all, a device, a FIFO or "-" (standard output) is
// written in place. On failure returns false and, if error is set, a
// message naming the path.
bool write_wav(const std::string& path, int rate, const std::vector<std::int16_t>& samples,
               std::string* error);

}  // namespace host
