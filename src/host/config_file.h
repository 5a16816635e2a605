// The user's settings file: "name = value" lines, '#' comments and blank
// lines. What the command line gives wins over it for that run; a setting
// changed in the game is written back into it.
#pragma once

#include <string>
#include <vector>

#include "host/options.h"

namespace host {

// Beyond these the rest of a file, or of a line, is not read.
inline constexpr std::size_t config_max_bytes = 64 * 1024;
inline constexpr std::size_t config_max_line = 1024;

// $XDG_CONFIG_HOME/budkeep/budkeep.conf, or <home>/.config/budkeep/budkeep.conf
// when XDG_CONFIG_HOME is unset, empty or relative. Empty with no home folder.
std::string default_config_path(const char* xdg_config_home, const char* home);
std::string default_config_path();

class ConfigFile {
public:
    explicit ConfigFile(std::string path) : path_(std::move(path)) {}

    // Reads the file (a missing one is an empty one) and applies what it sets
    // to o, but not what o's command line gave. Each line it cannot use is
    // told in problems as one line naming its number; the rest applies.
    void load(Options& o, std::vector<std::string>& problems);

    // Sets name to value (as the file would say it) in the file, in place of
    // the line that set it, else as a new last line; every other line stays
    // as it was. The file is replaced whole, its folder made if missing.
    // Never a file that had a line it could not read: false, then, with
    // error set the first time only.
    bool set(const std::string& name, const std::string& value, std::string& error);

    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::vector<std::string> lines_;  // as read, without their line ends
    bool loaded_ = false;
    bool untouchable_ = false;  // a line it could not read
    bool refusal_told_ = false;
    bool final_newline_ = true;
};

// Applies one setting; false, with why, if name or value is not one the
// file may have. bind is "HOSTKEY PCKEY".
bool apply_setting(Options& o, const std::string& name, const std::string& value, std::string& why);

// Every setting in effect, "name = value  # default|file PATH:LINE|option".
// data_dir: the folder the data goes to when the options name none.
std::string print_config(const Options& o, const std::string& default_data_dir);

}  // namespace host
