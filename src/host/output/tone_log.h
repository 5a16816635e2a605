// The tone log: one line a speaker change, "<us> <hz> <divisor>" or
// "<us> off". Kept aside while the run goes and put in place at its end, as
// the other outputs are (a device or a FIFO written into, a file replaced).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

namespace host {

class ToneLog {
public:
    // On failure err says why, and the log is unusable.
    ToneLog(std::string path, std::string& err);
    ~ToneLog();
    ToneLog(const ToneLog&) = delete;
    ToneLog& operator=(const ToneLog&) = delete;

    void change(std::uint64_t t_ns, std::uint16_t divisor);
    // Writes the log to its file; false with err set on failure.
    bool finish(std::string& err);

private:
    std::string path_;
    std::FILE* kept_ = nullptr;
};

}  // namespace host
