// budkeep_soak: random whole runs of the program, headless, each in a
// process of its own, until a number of runs or a wall-clock budget is used
// up. Every run starts at the intro and goes through the menu several times
// (new and loaded games, the list, the story, the credits), driven by a
// random key script, with a random seed, time of day, adapter, mouse and
// starting files. It fails on any sanitizer report (a run's process dies or
// exits non-zero), any hang (a run that outlives its wall-clock limit) and
// any growth of the emulated heap's use between visits of the menu.
//
//   budkeep_soak [--runs N] [--seconds S] [--jobs J] [--first SEED] [--hang S]
//   budkeep_soak --one SEED DIR     one run, in DIR (what the others start)
//
// --seconds: no run starts after that; --hang: the wall-clock limit of one run.
//
// A failed run keeps its folder: the script (run.keys), the command that
// replays it in the real program (replay.sh) and the process's output.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "host/config.h"
#include "host/headless/headless.h"
#include "host/options.h"
#include "host/replay/recording.h"
#include "host/replay/script.h"
#include "shell/display.h"
#include "shell/menu.h"
#include "shell/platform/machine.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// --- one run -----------------------------------------------------------

// A run's script: a key for the intro, then activities chosen at the menu.
struct ScriptMaker {
    std::mt19937_64 rng;
    std::ostringstream out;

    explicit ScriptMaker(std::uint64_t seed) : rng(seed) {}
    unsigned pick(unsigned n) { return static_cast<unsigned>(rng() % n); }
    bool chance(unsigned percent) { return pick(100) < percent; }
    template <std::size_t N>
    const char* one_of(const char* const (&words)[N]) {
        return words[pick(N)];
    }
    std::string seconds(unsigned lo_ms, unsigned hi_ms) {
        return host::script_seconds(1'000'000ULL * (lo_ms + pick(hi_ms - lo_ms + 1)));
    }

    // Timed input while a battle runs: aim, fire, bombs, the mouse, a pause.
    void battle() {
        static const char* const keys[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "5", "5", "b",
                                           "kp5", "up", "down", "left", "right", "home", "pgdn", ",", "."};
        const unsigned n = 3 + pick(40);
        out << "after " << seconds(3000, 9000) << " key 5\n";
        for (unsigned i = 0; i < n; ++i) {
            out << "after " << seconds(20, 2500) << ' ';
            switch (pick(10)) {
            case 0: out << "down " << one_of(keys) << "\nafter " << seconds(100, 1500) << " up\n"; break;
            case 1:
            case 2: {
                const int dx = static_cast<int>(pick(161)) - 80, dy = static_cast<int>(pick(161)) - 80;
                out << "mouse " << dx << ' ' << dy << (chance(40) ? " left" : "") << (chance(10) ? " right" : "")
                    << "\nafter 0.11 mouse 0 0\n";
                break;
            }
            case 3:
                if (chance(15)) {
                    out << "key p\nafter " << seconds(100, 3000) << " key space\n";
                    break;
                }
                [[fallthrough]];
            default: out << "key " << one_of(keys) << '\n'; break;
            }
        }
        if (chance(8)) out << "after " << seconds(100, 3000) << " key q\n";
    }

    // Keys for whatever waits next: the harvest, the shop, the save prompt,
    // the game over and the list's name.
    void between() {
        static const char* const keys[] = {"space", "g", "a", "a", "a", "o", "d", "h", "c", "e", "s", "u", "b",
                                           "q", "y", "n", "x", "enter", "backspace", "esc", "f1", "Z", "#200"};
        const unsigned n = 2 + pick(12);
        out << "key";
        for (unsigned i = 0; i < n; ++i) out << ' ' << one_of(keys);
        out << ' ' << one_of({"q", "y", "n", "enter", "space"}) << '\n';
    }

    std::string make() {
        out << "key space\n";
        const unsigned activities = 3 + pick(8);
        for (unsigned a = 0; a < activities; ++a) {
            const unsigned what = pick(100);
            if (what < 40 || what >= 90) {
                out << (what < 40 ? "key n\n" : "key l\n");
                for (unsigned level = 1 + pick(3); level > 0; --level) {
                    battle();
                    between();
                }
                // Whatever is left: a name and the key back to the menu.
                out << "key " << one_of({"A", "b", "c"}) << " enter space\n";
            } else if (what < 70) {
                out << "key h space\n";
            } else if (what < 80) {
                out << "key c space\n";
            } else {
                // The story's banner polls the keyboard, and drops what came
                // before it: timed keys, one every 15 s until it has surely come.
                out << "key i\n";
                for (int k = 0; k < 10; ++k) out << "after " << seconds(14000, 16000) << " key space\n";
            }
        }
        if (chance(30)) out << "key q\n";
        return out.str();
    }
};

// A file for the run to find: none, a sound one (a new game's record, a
// list of "Empty"), noise of its size or of any size; then a few bytes changed.
void starting_file(std::mt19937_64& rng, const fs::path& file, std::size_t size) {
    const unsigned kind = static_cast<unsigned>(rng() % 4);
    if (kind == 0) return;
    std::string bytes(kind == 3 ? rng() % (size * 2) : size, '\0');
    if (kind == 1 && size == 35) {
        // Gun 40, 25 missiles, hydroponics 1, level 1, the middle plant.
        bytes[0] = 40, bytes[2] = 25, bytes[6] = 1, bytes[20] = 1, bytes[24] = 1;
    } else if (kind == 1) {
        for (std::size_t k = 0; k + 20 <= 200 && k + 20 <= size; k += 20) bytes.replace(k, 5, "Empty");
    } else {
        for (char& b : bytes) b = static_cast<char>(rng());
    }
    for (int flips = static_cast<int>(rng() % 4); flips > 0 && !bytes.empty(); --flips)
        bytes[rng() % bytes.size()] = static_cast<char>(rng());
    std::ofstream(file, std::ios::binary) << bytes;
}

// Takes note of the heap whenever the program waits at the main menu.
class SoakHost : public host::HeadlessHost {
public:
    SoakHost(const host::Options& o, std::vector<host::ScriptEvent> events, std::vector<std::uint8_t> menu)
        : HeadlessHost(o, std::move(events)), menu_(std::move(menu)) {}
    void key_wait(pc::Machine& m) override {
        const auto s = m.screen();
        if (!s.text_mode && static_cast<std::size_t>(s.width) * s.height == menu_.size() &&
            std::equal(menu_.begin(), menu_.end(), s.pixels)) {
            at_menu.push_back(m.heap_in_use);
            in_game_ = false;
        }
        HeadlessHost::key_wait(m);
    }
    void due(pc::Machine& m) override {
        // A battle reads the aiming keys; the first frame of one after the
        // menu is a game.
        if (m.aiming() && !in_game_) {
            ++games;
            in_game_ = true;
        }
        HeadlessHost::due(m);
    }
    std::vector<std::size_t> at_menu;
    int games = 0;

private:
    std::vector<std::uint8_t> menu_;
    bool in_game_ = false;
};

struct Quiet : pc::Host {
    void due(pc::Machine&) override {}
    void key_wait(pc::Machine&) override { throw pc::Halt{0}; }
    void speaker(std::uint64_t, std::uint16_t) override {}
    void console(std::string_view) override {}
};

// The menu as this machine draws it.
std::vector<std::uint8_t> menu_picture(const pc::Config& cfg) {
    pc::Config quiet = cfg;
    quiet.data_dir = "/nonexistent";
    pc::Machine m(quiet);
    Quiet host;
    pc::set_machine(&m);
    m.attach(&host);
    try {
        bk::instvga();
        bk::menu();
    } catch (const pc::Halt&) {
        // No graphics (--video none): no menu to find.
    }
    const auto s = m.screen();
    std::vector<std::uint8_t> p(s.pixels, s.pixels + static_cast<std::size_t>(s.width) * s.height);
    pc::set_machine(nullptr);
    return p;
}

int one_run(std::uint64_t seed, const fs::path& dir) {
    ScriptMaker maker(seed);
    const std::string script = maker.make();
    std::ofstream(dir / "run.keys") << script;

    host::Options o;
    o.headless = true;
    o.keys_file = (dir / "run.keys").string();
    o.seed = static_cast<std::uint32_t>(seed);
    o.time_of_day = static_cast<int>(maker.pick(86400));
    static const pc::Video modes[] = {pc::Video::vga, pc::Video::vga, pc::Video::vga, pc::Video::vga350,
                                      pc::Video::vga200, pc::Video::ega, pc::Video::ega64};
    o.video = modes[maker.pick(7)];
    o.mouse = maker.chance(70);
    static const int speeds[] = {100, 100, 100, 50, 200, 25};
    o.speed_percent = speeds[maker.pick(6)];
    // Long enough for a few games; a run that gets no further ends here.
    o.max_time_ns = 1500ULL * 1'000'000'000;
    o.data_dir = (dir / "data").string();
    fs::create_directory(o.data_dir);
    starting_file(maker.rng, dir / "data" / "BUDKEEPS.SAV", 35);
    starting_file(maker.rng, dir / "data" / "BUDKEEPS.LST", 240);
    host::fix_clock(o);

    {
        char clock[16];
        const int tod = o.time_of_day.value();
        std::snprintf(clock, sizeof clock, "%02d:%02d:%02d", tod / 3600, tod / 60 % 60, tod % 60);
        std::ofstream replay(dir / "replay.sh");
        replay << "# The same run in the real program: cp -R data-at-start data, then\n"
               << "budkeep --headless --keys run.keys --seed " << *o.seed << " --time " << clock
               << " --video " << host::video_name(o.video) << " --speed "
               << o.speed_percent << (o.mouse ? "" : " --no-mouse") << " --max-time 1500 --data-dir data\n";
    }
    // The files as the run found them, for replay.sh.
    fs::copy(dir / "data", dir / "data-at-start", fs::copy_options::recursive);

    std::istringstream in(script);
    std::string error;
    auto events = host::parse_script(in, error);
    if (!events) {
        std::fprintf(stderr, "soak: the script made for seed %llu does not parse: %s\n",
                     static_cast<unsigned long long>(seed), error.c_str());
        return 20;
    }

    // The menu as this run's adapter draws it: how a wait there is known.
    const pc::Config cfg = host::machine_config(o);
    auto menu = menu_picture(cfg);
    pc::Machine machine(cfg);
    pc::set_machine(&machine);
    SoakHost h(o, std::move(*events), std::move(menu));
    machine.attach(&h);
    h.start(machine);
    int status = 0;
    try {
        status = bk::budkeep_main();
    } catch (const pc::Halt& halt) {
        status = halt.status;
    }
    const double emulated = static_cast<double>(machine.now_ns()) / 1e9;
    h.finish(machine);
    pc::set_machine(nullptr);

    std::size_t grew = 0;
    for (std::size_t used : h.at_menu)
        if (used > h.at_menu.front()) grew = std::max(grew, used - h.at_menu.front());
    // On a line of its own: the program's farewell has no newline.
    std::printf("\nsoak: seed %llu: status %d after %.1f s of emulated time, %zu visits of the menu, %d games, "
                "heap there %zu",
                static_cast<unsigned long long>(seed), status, emulated, h.at_menu.size(), h.games,
                h.at_menu.empty() ? 0 : h.at_menu.front());
    if (grew) std::printf(", grown by %zu bytes", grew);
    std::printf("\n");
    return grew ? 10 : 0;
}

// --- the soak ----------------------------------------------------------

struct Running {
    pid_t pid;
    std::uint64_t seed;
    fs::path dir;
    Clock::time_point started;
};

std::string tail(const fs::path& file, std::size_t lines) {
    std::ifstream in(file);
    std::vector<std::string> all;
    for (std::string l; std::getline(in, l);) all.push_back(l);
    std::string out;
    for (std::size_t i = all.size() > lines ? all.size() - lines : 0; i < all.size(); ++i) out += "  " + all[i] + "\n";
    return out;
}

int usage() {
    std::fputs("usage: budkeep_soak [--runs N] [--seconds S] [--jobs J] [--first SEED] [--hang S]\n"
               "       budkeep_soak --one SEED DIR\n",
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) return one_run(std::strtoull(argv[2], nullptr, 10), argv[3]);

    // How long one run may take on the wall clock before it counts as hung:
    // a run takes well under a second, more under a loaded machine's sanitizers.
    long runs = 300, seconds = 60, jobs = 4, hang_seconds = 180;
    std::uint64_t first = 1;
    for (int i = 1; i < argc; ++i) {
        auto value = [&](long& v) {
            if (i + 1 >= argc) return false;
            char* end = nullptr;
            v = std::strtol(argv[++i], &end, 10);
            return *end == 0 && v > 0;
        };
        long f = 0;
        bool ok = std::strcmp(argv[i], "--runs") == 0     ? value(runs)
                  : std::strcmp(argv[i], "--seconds") == 0 ? value(seconds)
                  : std::strcmp(argv[i], "--jobs") == 0    ? value(jobs)
                  : std::strcmp(argv[i], "--hang") == 0    ? value(hang_seconds)
                  : std::strcmp(argv[i], "--first") == 0   ? (value(f) && (first = static_cast<std::uint64_t>(f), true))
                                                           : false;
        if (!ok) return usage();
    }

    char tmpl[] = "/tmp/budkeep-soak-XXXXXX";
    const char* made = mkdtemp(tmpl);
    if (!made) return std::perror("budkeep_soak: mkdtemp"), 1;
    const fs::path work = made;
    const auto start = Clock::now();
    const auto budget = std::chrono::seconds(seconds);
    const auto hang = std::chrono::seconds(hang_seconds);
    std::vector<Running> running;
    long started = 0, passed = 0, failures = 0, menu_visits = 0, games = 0;
    std::map<int, long> statuses;
    std::string self = fs::read_symlink("/proc/self/exe").string();

    auto finish = [&](const Running& r, int wstatus, bool hung) {
        const fs::path log = r.dir / "output";
        bool ok = !hung && WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0;
        std::ifstream in(log);
        for (std::string l; std::getline(in, l);) {
            // Sanitizers that recover still print their report.
            if (l.find("runtime error:") != std::string::npos || l.find("ERROR: AddressSanitizer") != std::string::npos ||
                l.find("ERROR: LeakSanitizer") != std::string::npos)
                ok = false;
            int status = 0, played = 0;
            std::size_t visits = 0;
            const char* line = std::strstr(l.c_str(), "soak: seed ");
            if (line && std::sscanf(line, "soak: seed %*u: status %d after %*f s of emulated time, %zu visits of the menu, %d games",
                            &status, &visits, &played) == 3) {
                ++statuses[status];
                menu_visits += static_cast<long>(visits);
                games += played;
            }
        }
        if (ok) {
            ++passed;
            fs::remove_all(r.dir);
            return;
        }
        ++failures;
        std::printf("soak: seed %llu FAILED (%s); kept in %s\n%s", static_cast<unsigned long long>(r.seed),
                    hung ? "hung: still running after its wall-clock limit"
                    : WIFSIGNALED(wstatus) ? strsignal(WTERMSIG(wstatus))
                    : WEXITSTATUS(wstatus) == 10 ? "the heap grew between visits of the menu"
                                                 : "a sanitizer report or an error",
                    r.dir.c_str(), tail(log, 30).c_str());
    };

    while (true) {
        while (static_cast<long>(running.size()) < jobs && started < runs && Clock::now() - start < budget) {
            const std::uint64_t seed = first + static_cast<std::uint64_t>(started++);
            const fs::path dir = work / std::to_string(seed);
            fs::create_directory(dir);
            const std::string seed_text = std::to_string(seed), dir_text = dir.string();
            posix_spawn_file_actions_t fa;
            posix_spawn_file_actions_init(&fa);
            posix_spawn_file_actions_addopen(&fa, 1, (dir / "output").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            posix_spawn_file_actions_adddup2(&fa, 1, 2);
            posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
            char* child_argv[] = {self.data(), const_cast<char*>("--one"), const_cast<char*>(seed_text.c_str()),
                                  const_cast<char*>(dir_text.c_str()), nullptr};
            pid_t pid = 0;
            const int err = posix_spawn(&pid, self.c_str(), &fa, nullptr, child_argv, environ);
            posix_spawn_file_actions_destroy(&fa);
            if (err != 0) return std::fprintf(stderr, "budkeep_soak: cannot start a run: %s\n", std::strerror(err)), 1;
            running.push_back({pid, seed, dir, Clock::now()});
        }
        if (running.empty()) break;
        int wstatus = 0;
        const pid_t done = waitpid(-1, &wstatus, WNOHANG);
        if (done > 0) {
            auto it = std::find_if(running.begin(), running.end(), [&](const Running& r) { return r.pid == done; });
            if (it != running.end()) {
                const Running r = *it;
                running.erase(it);
                finish(r, wstatus, false);
            }
            continue;
        }
        for (auto it = running.begin(); it != running.end();) {
            if (Clock::now() - it->started > hang) {
                kill(it->pid, SIGKILL);
                waitpid(it->pid, &wstatus, 0);
                const Running r = *it;
                it = running.erase(it);
                finish(r, wstatus, true);
            } else {
                ++it;
            }
        }
        usleep(20000);
    }

    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("soak: %ld runs in %.0f s (%ld passed, %ld failed), %ld games, %ld visits of the menu; the "
                "program's statuses:",
                started, wall, passed, failures, games, menu_visits);
    for (const auto& [status, n] : statuses) std::printf(" %d x%ld", status, n);
    std::printf("\n");
    if (failures == 0) fs::remove_all(work);
    return failures ? 1 : 0;
}
