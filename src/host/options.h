// The command line of the budkeep executable.
#pragma once

#include <cstdint>
#include <optional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/machine.h"

namespace host {

struct Options {
    bool headless = false;
    std::string keys_file;        // --keys
    bool keys_given = false;      // even with an empty name, which is an error
    std::optional<std::uint64_t> max_time_ns;  // --max-time
    std::string screenshot_file;  // --screenshot: PNG when the run ends
    std::string tone_log_file;    // --tone-log
    std::string wav_file;         // --wav
    std::optional<std::uint32_t> seed;     // --seed, instead of the clock
    std::optional<int> time_of_day;        // --time HH:MM:SS, seconds since midnight
    // The calendar second at start, with time_of_day: a recording's clock.
    std::optional<std::int64_t> clock_epoch;
    std::string record_file;      // --record
    bool resume = false;          // --resume: the journal of the last game, if it was ended from outside
    // --shots: the one folder a script's shot lines write into.
    std::string shots_dir = ".";
    bool shots_given = false;
    bool mouse = true;            // --no-mouse
    pc::Video video = pc::Video::vga;
    int speed_percent = 100;
    // Given on the command line, so a recording's settings must agree.
    bool mouse_given = false, video_given = false, speed_given = false, heap_given = false;
    int scale = 0;                // --scale, 0 = default (2, or the largest that fits)
    bool fullscreen = false;
    bool mute = false;
    int volume = 100;             // --volume, 0 to 100: the window's sound only
    // bind = HOSTKEY PCKEY pairs, while aiming (host/input/bindings.h).
    std::vector<std::pair<std::string, std::string>> bindings;
    std::string keys_preset;      // --keys-preset: a named set of bindings
    bool filter_sharp = false;    // --filter sharp: blended edges instead of whole pixels
    std::string data_dir = ".";   // the web page's; the desktop program uses the user's data folder
    bool data_dir_given = false;  // --data-dir
    std::size_t heap_bytes = pc::Config{}.heap_bytes;  // --heap
    // The config file's resume: ask, never or always (a left game resumes as --resume does).
    std::string resume_mode = "ask";
    std::string config_file;      // --config; empty: the user's
    bool config_given = false;
    bool print_config = false;
    // Where a setting came from, by its name in the config file: "option",
    // "file PATH:LINE"; absent, the default. bind's lines are in binding_origins.
    std::map<std::string, std::string> origin;
    std::vector<std::string> binding_origins;
    bool help = false;
    bool version = false;
};

// Beyond this the busy waits of a battle grow faster than a host can run
// them: at 100,000 % a battle ran at half of real time, at 10,000 % at seven
// times real time.
inline constexpr int max_speed_percent = 10000;

// The calendar day of a run given --time: 1996-04-20, 00:00 UTC.
inline constexpr std::int64_t fixed_day_epoch = 829958400;

// Option values, as a script's header lines give them too.
bool parse_int(const char* s, long long lo, long long hi, long long& out);
bool parse_time(const char* s, int& seconds_of_day);  // HH:MM:SS
bool parse_video(const char* s, pc::Video& v);
const char* video_name(pc::Video v);

// Parses argv. On a bad option returns nullopt and sets error to a one-line
// message naming it.
std::optional<Options> parse_options(int argc, char** argv, std::string& error);
const char* usage_text();

}  // namespace host
