// The run-time library's stream files, as the game uses them: binary reads
// and writes of whole items in the data folder (Config::data_dir).
//
// A "wb" stream never writes over the old file. It fills a temporary file
// next to it, and fclose moves that over the old one only when every write,
// the flush and the close succeeded; otherwise the temporary file goes and
// the old file stays as it was. A save or a high-score list that cannot be
// written completely must not cost the player the one they already had.
// Through a symlink, the file the link points to is the one replaced, and
// the link stays.
//
// Temporary files are named ".<name>.budkeep-tmp-<16 hex digits>", in the
// folder of the file they replace. The digits come from the system's random
// source, and a name that exists already is retried with new digits, so
// runs that share a process id (a container's PID namespace) never collide.
// A temporary is locked (flock) for as long as it is written; one that
// nobody holds locked was left by a run that died (kill -9, a crash) and
// is removed the next time its file is written.
//
// A failed access is reported once, as one line through Host::warn:
// "cannot read|write <name> in <folder>: <the system's reason>". A file
// that does not exist, opened for reading, is no failure: errno_value()
// tells the caller. A file that ends before a read is done is told when its
// stream is closed, so that keep_aside can tell it instead.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

namespace pc {

struct FILE;
class Machine;

// name: a bare file name ("BUDKEEPS.SAV"); anything with a '/' or a name
// of "." or ".." is refused. mode: "rb" or "wb". nullptr on any failure.
// Only a plain file is a file: a folder, a device or a FIFO of that name
// does not open.
FILE* fopen(const char* name, const char* mode);
// Both return the number of complete items moved.
std::size_t fread(void* buf, std::size_t size, std::size_t n, FILE* f);
std::size_t fwrite(const void* buf, std::size_t size, std::size_t n, FILE* f);
// 0, or EOF when a "wb" stream could not be put in place (the old file is
// then unchanged). The stream is gone either way.
int fclose(FILE* f);
// Nonzero once a read of f stopped at the end of its file; a read that
// failed on the disk does not set it.
int feof(FILE* f);

// Closes a "rb" stream whose file ended before `whole` bytes could be read
// (feof), and moves that file out of the way, for the user to look at and
// the program to write a new one in its place: within its folder, to
// "<name>.short-YYYYMMDD-HHMMSS" (Host::local_stamp), with "-2", "-3"...
// after it while that is taken. It never replaces another file. Through a
// symlink, the file the link points to is the one moved, and the link stays.
// Told as one line: "<name> in <folder> was short (<n> of <whole> bytes);
// kept as <new name>, <then>". False when the move failed: the file stays,
// errno_value() says why, and the line is the failed read's, with why.
// Costs what fclose costs: it takes the place of one.
bool keep_aside(FILE* f, std::size_t whole, const std::string& then);

// The run-time library's errno: why the last fopen, fread, fwrite or
// fclose that failed did so, in <cerrno>'s values. ENOENT after fopen
// means there is no such file (or no such folder).
int errno_value();

// Ends every stream the machine still has open, as when the program stops
// in the middle of a file access: temporaries are removed, the old files
// stay. No time is charged and the host is not called (the machine's
// destructor runs it while unwinding).
void close_files(Machine& owner);

// Test hooks for the disk. disk_faults() = {} heals it.
struct DiskFaults {
    bool write_protected = false;  // creating or renaming a file fails (EROFS)
    // Fills up after `space` more bytes: the write that crosses it and all
    // later writes of the stream fail (ENOSPC).
    std::size_t space = static_cast<std::size_t>(-1);
    int unreadable = 0;        // an errno: opening an existing file to read fails with it
    bool bad_sectors = false;  // every read fails (EIO)
};
DiskFaults& disk_faults();

// The host's own outputs (screenshots, the WAV, the tone log) by path:
// - "-" is standard output;
// - a name that does not exist yet, or a regular file one may write (also
//   through symlinks: the file they point to), is replaced atomically as
//   above;
// - a device is written in place, not truncated; so is a FIFO, which waits
//   up to in_place_patience() for a reader to open it;
// - a folder, or anything else, is refused.
// Written in place, a reader that takes nothing for in_place_patience()
// ends the write with an error, and a reader that went away is an error,
// not a signal. write gets a stream to fill and returns false (errno set,
// or a message in why) to abandon it. On failure error becomes
// "<path>: <reason>" and no temporary file is left behind.
bool write_output(const std::string& path, const std::function<bool(std::FILE*, std::string& why)>& write,
                  std::string* error);

// An output of write_output's kinds written while it grows, for one too
// long to hold: to a file, into the same kind of locked temporary beside it,
// put in place by commit(); in place, straight into the device, the FIFO or
// standard output as it comes, with the same patience for the reader and no
// SIGPIPE. A write that fails ends it at once; abandoned or destroyed before
// commit(), too, the temporary goes and the old file stays as it was.
class OutputStream {
public:
    OutputStream() = default;
    ~OutputStream() { abandon(); }
    OutputStream(const OutputStream&) = delete;
    OutputStream& operator=(const OutputStream&) = delete;

    // Opens path as write_output does; false, with error as there, if not.
    bool open(const std::string& path, std::string* error);
    // Written into a device, a FIFO or standard output: nothing is replaced,
    // and what went out is out.
    bool in_place() const { return fd_ >= 0; }
    // write_at works: a temporary, or a standard output that is a file one
    // may seek in (not opened to append).
    bool seekable() const { return seekable_; }
    // Appends; false, now and from then on, once a write has failed.
    bool write(const void* data, std::size_t n);
    // Writes over bytes already written, counted from the first of them.
    bool write_at(std::uint64_t offset, const void* data, std::size_t n);
    // Puts the file in place, or closes the device. False, with error
    // "<path>: <reason>", if that or any write before failed.
    bool commit(std::string* error);
    void abandon();
    // The temporary as a stdio stream, for write_output; nullptr in place.
    std::FILE* file() const { return file_; }

private:
    bool fail(const std::string& why);

    std::string path_, target_, tmp_, why_;
    std::FILE* file_ = nullptr;  // the temporary
    int fd_ = -1;                // in place
    std::uint64_t base_ = 0;     // a seekable standard output's offset when opened
    bool seekable_ = false;
    bool failed_ = false;
};

// Whether write_output could write path at all (it is no folder, its folder
// exists), to refuse an output before a run rather than after it. On
// failure error becomes "<path>: <reason>".
bool output_possible(const std::string& path, std::string* error);

// 10 s unless a test shortens it.
std::chrono::milliseconds& in_place_patience();

// Empty when dir is a folder; otherwise one line for the user on why the
// game will find no files there and keep none (it still runs, as the DOS
// program did with no disk in the drive).
std::string data_dir_problem(const std::string& dir);

}  // namespace pc
