// budkeep: the DOS program on the emulated PC, in a window or headless.
#include <cstdio>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <utility>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <stdexcept>

#include "host/config.h"
#include "host/config_file.h"
#include "host/console_out.h"
#include "host/data_folder.h"
#include "host/headless/headless.h"
#include "host/options.h"
#include "host/output/png.h"
#include "host/replay/journal.h"
#include "host/replay/recording.h"
#include "host/say.h"
#include "host/replay/script.h"
#include "host/signals.h"
#include "host/window/window.h"
#include "shell/menu.h"
#include "shell/platform/files.h"
#include "shell/platform/machine.h"

namespace {

// The program's status, and whether something outside it ended the run.
struct Ending {
    int status = 0;
    bool from_outside = false;
};

// start: what the host does before the program's first step, which may
// end the run already (a signal that came while the script was read).
Ending run_program(const std::function<void()>& start = {}) {
    try {
        if (start) start();
        return {bk::budkeep_main(), false};
    } catch (const pc::Halt& h) {
        return {h.status, !h.by_program};
    }
}

// An output that is the script being played would destroy it as it plays.
bool same_file(const std::string& input, const std::string& output) {
    if (input == output && input != "-") return true;
    struct stat in {}, out {};
    const int got_in = input == "-" ? ::fstat(STDIN_FILENO, &in) : ::stat(input.c_str(), &in);
    const int got_out = output == "-" ? ::fstat(STDOUT_FILENO, &out) : ::stat(output.c_str(), &out);
    if (got_in != 0 || got_out != 0) return false;
    // The terminal or /dev/null as both is no harm.
    return !S_ISCHR(in.st_mode) && in.st_dev == out.st_dev && in.st_ino == out.st_ino;
}

int run(int argc, char** argv);

// A journal that went another way on replay: the program starts again as
// it does without it.
bool start_afresh = false;

}  // namespace

int main(int argc, char** argv) {
    const int status = run(argc, argv);
    host::console_end();
    if (start_afresh) {
        std::vector<char*> args;
        for (int i = 0; i < argc; ++i)
            if (std::strcmp(argv[i], "--resume") != 0) args.push_back(argv[i]);
        args.push_back(nullptr);
        std::fflush(nullptr);
        ::execv("/proc/self/exe", args.data());
        host::sayf("cannot start again: %s", std::strerror(errno));
    }
    return status;
}

namespace {

int run(int argc, char** argv) {
    // First: a signal while a long script is read must end the run cleanly too.
    host::catch_stop_signals();
    std::string error;
    auto opts = host::parse_options(argc, argv, error);
    if (!opts) {
        host::say(error);
        std::fputs(host::usage_text(), stderr);
        return 2;
    }
    if (opts->help) {
        std::fputs(host::usage_text(), stdout);
        return 0;
    }
    if (opts->version) {
        std::printf("budkeep %s\n", BUDKEEP_VERSION);
        return 0;
    }

    // The settings file: under what the command line gave.
    std::unique_ptr<host::ConfigFile> config;
    if (const std::string path = opts->config_given ? opts->config_file : host::default_config_path(); !path.empty()) {
        config = std::make_unique<host::ConfigFile>(path);
        std::vector<std::string> problems;
        config->load(*opts, problems);
        for (const auto& p : problems) host::say(p);
    }
    if (opts->print_config) {
        std::fputs(host::print_config(*opts, host::default_data_dir()).c_str(), stdout);
        return 0;
    }
    if (!opts->shots_given && opts->shots_dir != ".") {
        struct stat st {};
        if (::stat(opts->shots_dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
            host::say("screenshot-dir " + opts->shots_dir + " is no folder: the current folder is used");
            opts->shots_dir = ".";
        }
    }

    if (opts->resume && opts->keys_given) {
        host::say("--resume plays the journal of the last game: it cannot play --keys as well");
        return 2;
    }
    // A script or recording first: its header settles the machine's settings.
    std::vector<host::ScriptEvent> script;
    if (opts->keys_given) {
        auto parsed = host::load_script(opts->keys_file, error);
        if (!parsed || !host::apply_settings(*parsed, *opts, error)) {
            host::say(error);
            return 2;
        }
        script = std::move(*parsed);
    }

    const std::initializer_list<std::pair<const char*, const std::string*>> outputs = {
        {"--screenshot", &opts->screenshot_file},
        {"--wav", &opts->wav_file},
        {"--tone-log", &opts->tone_log_file},
        {"--record", &opts->record_file},
    };
    for (const auto& [option, out] : outputs) {
        if (opts->keys_given && !out->empty() && same_file(opts->keys_file, *out)) {
            host::say(std::string(option) + " " + *out + " is the script being played (--keys " + opts->keys_file +
                      "): it would be overwritten; name another file");
            return 2;
        }
    }
    // An output that can never be written is refused now, not after the run.
    for (const auto& [option, out] : outputs) {
        if (!out->empty() && !pc::output_possible(*out, &error)) {
            host::say("cannot write " + error);
            return 1;
        }
    }
    if (opts->shots_given) {
        struct stat st {};
        const char* why = ::stat(opts->shots_dir.c_str(), &st) != 0 ? std::strerror(errno)
                          : !S_ISDIR(st.st_mode)                       ? "not a folder"
                                                                       : nullptr;
        if (why) {
            host::say("cannot write screenshots into " + opts->shots_dir + ": " + why);
            return 1;
        }
    }
    // The program's own text would corrupt a PNG or a WAV written there.
    for (const auto& [option, out] : outputs)
        if (!out->empty() && host::is_standard_output(*out)) host::console_to_stderr();
    if (opts->data_dir_given) {
        if (const std::string why = pc::data_dir_problem(opts->data_dir); !why.empty()) host::say(why);
    } else if (std::string dir = host::default_data_dir(); dir.empty()) {
        host::say("no home folder (HOME is unset); the game's files go to the current folder");
    } else {
        // A folder that cannot be made leaves the game without its files, as a missing --data-dir does.
        if (const std::string why = host::make_data_dir(dir); !why.empty())
            host::say(why + "; the game runs without its saved game and list");
        opts->data_dir = std::move(dir);
    }
    // The journal: taken before it is read, so that a second program on
    // the folder neither resumes nor overwrites the first one's game.
    std::string why;
    const bool folder_usable = pc::data_dir_problem(opts->data_dir).empty();
    std::unique_ptr<host::Journal> journal;
    if (folder_usable) {
        journal = host::Journal::take(opts->data_dir, why);
        if (!journal) host::say(why);
    }
    const std::string journal_path = opts->data_dir + "/" + host::journal_name;
    if (journal && !opts->resume && !opts->keys_given && opts->resume_mode != "never") {
        std::string ignored;
        if (host::read_journal(journal_path, ignored)) {
            if (opts->resume_mode == "always") opts->resume = true;
            else host::say("a game was left unfinished: budkeep --resume brings it back");
        }
    }
    std::optional<host::Resumable> resumed;
    host::FolderFiles before;
    if (opts->resume) {
        if (!journal) {
            host::say("no game is resumed: " + (folder_usable ? why : "the data folder cannot be used"));
        } else if ((resumed = host::read_journal(journal_path, why))) {
            opts->keys_file = journal_path;
            if (!host::apply_settings(resumed->events, *opts, error)) {
                host::say(error);
                return 2;
            }
            before = host::read_folder_files(opts->data_dir);
            if (!host::put_folder_files(opts->data_dir, resumed->start, error)) {
                host::say("the game is not resumed: " + error);
                return 1;
            }
            script = std::move(resumed->events);
            // It ends where the journal does; there the player takes over.
            if (script.empty() || script.back().kind != host::ScriptEvent::Kind::end) {
                host::ScriptEvent end;
                end.kind = host::ScriptEvent::Kind::end;
                end.when = host::ScriptEvent::When::at;
                end.ns = resumed->last_ns;
                script.push_back(end);
            }
        } else if (why.empty()) {
            host::say("there is no game to resume in " + opts->data_dir + ": a new one starts");
        } else {
            const std::string aside = host::set_journal_aside(journal_path);
            host::say(why + (aside.empty() ? "" : "; kept as " + aside) + "; a new game starts");
        }
    }
    host::fix_clock(*opts);
    pc::Machine machine(host::machine_config(*opts));
    pc::set_machine(&machine);
    // The journal watches the machine: it goes first, however the run ends.
    struct Before {
        std::unique_ptr<host::Journal>& journal;
        ~Before() { journal.reset(); }
    } before_the_machine{journal};
    if (journal && !journal->start(*opts, machine, resumed ? resumed->start : host::read_folder_files(opts->data_dir),
                                   resumed.has_value(), why)) {
        host::say(why);
        journal.reset();
    }
    host::Recorder* journal_recorder = journal ? journal->recorder() : nullptr;
    if (journal_recorder && resumed) journal_recorder->vouch_for(script);

    std::unique_ptr<host::Recorder> recorder;
    if (!opts->record_file.empty()) {
        try {
            recorder = std::make_unique<host::Recorder>(opts->record_file, *opts, machine);
        } catch (const std::exception& e) {
            host::say(e.what());
            return 1;
        }
    }
    if (recorder) recorder->also = journal_recorder;
    host::Recorder* looks_up = recorder ? recorder.get() : journal_recorder;
    auto finish_recording = [&](const Ending& end, int status) {
        if (recorder && !recorder->finish(machine, end.from_outside, error)) {
            host::say(error);
            if (status == 0) status = 1;
        }
        if (resumed && status == host::diverged_status) {
            // Not the game that was left: the folder goes back as it was found.
            if (journal) journal->abandon();
            std::string put_back;
            if (!host::put_folder_files(opts->data_dir, before, put_back)) host::say(put_back);
            const std::string aside = host::set_journal_aside(journal_path);
            host::say(journal_path + " is not resumed: it went another way on replay" +
                      (aside.empty() ? "" : "; kept as " + aside) + "; a new game starts");
            start_afresh = true;
            return status;
        }
        // Stopped before the journal's end (a signal in the replay), the old one stays.
        if (journal && resumed && machine.now_ns() >= resumed->last_ns && !journal->caught_up(error)) host::say(error);
        if (journal && !journal->finish(machine, end.from_outside, error)) host::say(error);
        return status;
    };

    if (opts->headless) {
        std::unique_ptr<host::HeadlessHost> h;
        try {
            h = std::make_unique<host::HeadlessHost>(*opts, std::move(script));
        } catch (const std::exception& e) {
            host::say(e.what());
            return 1;
        }
        h->recorder = looks_up;
        machine.attach(h.get());
        const Ending end = run_program([&] { h->start(machine); });
        int status = finish_recording(end, end.status);
        if (!h->finish(machine) && status == 0) status = 1;
        return status;
    }

    std::unique_ptr<host::WindowHost> w;
    try {
        w = std::make_unique<host::WindowHost>(*opts, machine);
    } catch (const std::exception& e) {
        host::sayf("cannot open a window: %s; try --headless", e.what());
        return 1;
    }
    w->play(std::move(script));
    // The player takes over where the journal ended: from there it is this run's.
    if (resumed && journal)
        w->on_take_over([&journal] {
            std::string e;
            if (!journal->caught_up(e)) host::say(e);
        });
    if (config)
        w->on_setting_changed([&config](const std::string& name, const std::string& value) {
            std::string e;
            if (!config->set(name, value, e) && !e.empty()) host::say(e);
        });
    w->set_recorder(looks_up);
    machine.attach(w.get());
    machine.set_deadline(0);
    const Ending end = run_program();
    int status = finish_recording(end, end.status);
    if (!opts->screenshot_file.empty()) {
        auto shot = machine.screen();
        if (!host::write_png(opts->screenshot_file, shot.width, shot.height, shot.pixels, &error)) {
            host::say(error);
            if (status == 0) status = 1;
        }
    }
    if (!w->finish(machine) && status == 0) status = 1;
    return status;
}

}  // namespace
