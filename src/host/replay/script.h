// Scripted input, and recordings, one event a line:
//   key <k> [<k>...]     typed when the program next waits for a key
//   down <k>             held down: typed, then repeated at the typematic rate
//   up                   the held key let go
//   at <sec> ...         at <sec> seconds of emulated time (up to nine decimals)
//   after <sec> ...      <sec> seconds after the previous line's moment
//   shot <file.png>      screenshot (when the program next waits, or at/after)
//   mouse <dx> <dy> [left] [right] [middle]   motion in mickeys and the buttons held
//   check <n> <hash>     the screen then: its change count and hash (recordings)
//   end                  the input ends here
// and, before every event, the settings of the run a recording fixes:
//   version <v>, seed <n>, clock <epoch> <HH:MM:SS>, video <mode>,
//   mouse on|off, speed <percent>, heap <bytes>
// '#' starts a comment, except '#N' in a key list (the raw code N).
#pragma once

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <vector>

namespace host {

struct ScriptEvent {
    enum class Kind { key, down, up, shot, mouse, check, end, setting } kind = Kind::key;
    enum class When { on_wait, at, after } when = When::on_wait;
    std::uint64_t ns = 0;              // for at / after
    std::vector<std::uint16_t> keys;   // BIOS words, scan << 8 | char
    std::string file;                  // shot: the file; setting: its name
    std::vector<std::string> values;   // setting: its words
    std::uint64_t count = 0, hash = 0; // check
    int dx = 0, dy = 0;
    unsigned buttons = 0;
    int line = 0;
};

// A key name to its BIOS word; nullopt when it names no key.
std::optional<std::uint16_t> key_word(const std::string& name);

// The name a recording writes for a BIOS word: one key_word() maps back to
// exactly that word, else #N when that does, else empty (no name reaches it).
std::string key_name(std::uint16_t word);

// Seconds as a script writes them: the fewest decimals that give ns exactly.
std::string script_seconds(std::uint64_t ns);

// Parses a whole script; on a malformed line returns nullopt and sets error
// to a message naming the line number.
std::optional<std::vector<ScriptEvent>> parse_script(std::istream& in, std::string& error);

// What a script file may hold: far more than a whole recorded game.
inline constexpr std::size_t max_script_bytes = std::size_t{64} << 20;

// Reads and parses the script in a file (a regular file or a pipe). A
// missing or unreadable file, a folder, a device, NUL bytes or more than
// max_script_bytes are errors; error then names the file.
std::optional<std::vector<ScriptEvent>> load_script(const std::string& path, std::string& error);

}  // namespace host
