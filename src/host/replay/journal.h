// The run's journal: its input as a recording, written into the data folder
// as it goes, so that a game ended from outside (a closed window, a signal,
// a crash, power lost) can be given back to the pixel by replaying it
// (--resume). A run is fully decided by its settings, its input and the
// data folder it started with; the journal holds all three, the folder's
// two files as comment lines, so that it stays a plain recording.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "host/options.h"
#include "host/replay/recording.h"
#include "host/replay/script.h"

namespace pc {
class Machine;
}

namespace host {

inline constexpr const char* journal_name = "journal.keys";

// How often a resume hashes the run at the journal's check lines: an hour
// of play resumes in a second or so where hashing each would take four.
inline constexpr std::uint64_t resume_hash_every_ns = 60'000'000'000;

// The game's files in the data folder at some moment: each name with its
// bytes, or nullopt where there was none.
struct FolderFiles {
    std::vector<std::pair<std::string, std::optional<std::string>>> files;
    bool operator==(const FolderFiles&) const = default;
};

// The two files the game reads, as they are in dir now.
FolderFiles read_folder_files(const std::string& dir);

// As a journal's comment lines ("#start NAME HEX", "#start NAME none").
std::string folder_lines(const FolderFiles& f);

// A journal read back for a resume.
struct Resumable {
    std::vector<ScriptEvent> events;  // its settings lines first, as a script's
    FolderFiles start;                // the data folder at the run's start
    std::uint64_t last_ns = 0;        // its last whole line's moment
    std::size_t torn_bytes = 0;       // what followed its last whole line
};

// Reads the journal at path. nullopt when there is none (why empty) or it
// cannot be resumed: written by another version, with no whole header, or
// malformed (why says so in one line). A torn last line, and anything
// after it, is left out.
std::optional<Resumable> read_journal(const std::string& path, std::string& why);

// Renames the journal beside itself (journal.keys.set-aside-YYYYMMDD-HHMMSS)
// for someone to look at; the new path, or empty when it could not be.
std::string set_journal_aside(const std::string& path);

// Puts the game's files in dir back as they were (a file that was not
// there is removed), each replaced whole. False with error on failure.
bool put_folder_files(const std::string& dir, const FolderFiles& files, std::string& error);

// Writes the journal of one run. Only one program at a time keeps a
// journal in a data folder: open() gives nothing (why says so) while
// another one holds it.
class Journal {
public:
    // Takes the folder's journal for this program, before anything reads
    // it: nothing (why says so) while another program holds it.
    static std::unique_ptr<Journal> take(const std::string& dir, std::string& why);
    // Starts writing. start: the folder's files at the run's start (a
    // resumed run carries its journal's). While resuming, the journal is
    // written beside the old one, which stays until caught_up(). False
    // (why says so) when it cannot be written.
    bool start(const Options& o, pc::Machine& m, const FolderFiles& start, bool resuming, std::string& why);
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    Recorder* recorder() { return recorder_.get(); }
    const std::string& path() const { return path_; }

    // The resumed run has reached its journal's end: the continued journal
    // replaces the old one.
    bool caught_up(std::string& error);
    // The resume went another way: the continued journal goes.
    void abandon();
    // The program quit by itself: the journal goes. Ended from outside, it
    // stays, ended as a recording is.
    bool finish(pc::Machine& m, bool from_outside, std::string& error);

private:
    Journal() = default;

    std::string dir_, path_, writing_;
    int lock_fd_ = -1;
    std::unique_ptr<Recorder> recorder_;
    bool finished_ = false;
};

}  // namespace host
