// The run-time library's stream files, as the game uses them: binary reads
// and writes of whole items in the data folder (Config::data_dir).
//
// A "wb" stream never writes over the old file. It fills a temporary file
// next to it, and fclose moves that over the old one only when every write,
// the flush and the close succeeded; otherwise the temporary file goes and
// the old file stays as it was. A save or a high-score list that cannot be
// written completely must not cost the player the one they already had.
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <string>

namespace pc {

struct FILE;

// name: a bare file name ("BUDKEEPS.SAV"); anything with a '/' or a name
// of "." or ".." is refused. mode: "rb" or "wb". nullptr on any failure.
FILE* fopen(const char* name, const char* mode);
// Both return the number of complete items moved.
std::size_t fread(void* buf, std::size_t size, std::size_t n, FILE* f);
std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, FILE* f);
// 0, or EOF when a "wb" stream could not be put in place (the old file is
// then unchanged). The stream is gone either way.
int fclose(FILE* f);

// Test hooks: a disk that is write-protected (creating a file fails) or
// that fills up after `space` more bytes (the write that crosses it and all
// later writes of the stream fail). disk_faults() = {} heals the disk.
struct DiskFaults {
    bool write_protected = false;
    std::size_t space = static_cast<std::size_t>(-1);
};
DiskFaults& disk_faults();

// The same replacement for the host's own outputs (screenshots, WAV):
// write gets the open temporary file and returns false (errno set, or a
// message in why) to abandon it. On failure error becomes "<path>: <reason>"
// and nothing is left behind.
bool replace_file(const std::string& path, const std::function<bool(std::FILE*, std::string& why)>& write,
                  std::string* error);

}  // namespace pc
