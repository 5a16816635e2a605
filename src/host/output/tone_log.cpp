#include "host/output/tone_log.h"

#include <cerrno>
#include <cmath>
#include <cstring>

#include "shell/platform/files.h"
#include "shell/platform/machine.h"

namespace host {

ToneLog::ToneLog(std::string path, std::string& err) : path_(std::move(path)) {
    if (!pc::output_possible(path_, &err)) {
        err = "cannot write the tone log " + err;
        return;
    }
    kept_ = std::tmpfile();
    if (!kept_) err = std::string("cannot keep a tone log: ") + std::strerror(errno);
}

ToneLog::~ToneLog() {
    if (kept_) std::fclose(kept_);
}

void ToneLog::change(std::uint64_t t_ns, std::uint16_t divisor) {
    if (!kept_) return;
    if (divisor)
        std::fprintf(kept_, "%llu %ld %u\n", static_cast<unsigned long long>(t_ns / 1000),
                     std::lround(static_cast<double>(pc::pit_hz) / divisor), divisor);
    else
        std::fprintf(kept_, "%llu off\n", static_cast<unsigned long long>(t_ns / 1000));
}

bool ToneLog::finish(std::string& err) {
    if (!kept_) return err = "the tone log could not be kept", false;
    const bool kept = std::fflush(kept_) == 0 && !std::ferror(kept_);
    bool ok = kept && pc::write_output(path_, [&](std::FILE* out, std::string&) {
        std::rewind(kept_);
        char buf[8192];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, kept_)) > 0;)
            if (std::fwrite(buf, 1, n, out) != n) return false;
        return !std::ferror(kept_);
    }, &err);
    if (!kept) err = "the tone log could not be kept";
    std::fclose(kept_);
    kept_ = nullptr;
    return ok;
}

}  // namespace host
