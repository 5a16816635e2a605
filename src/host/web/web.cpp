#include "host/web/web.h"

#include <emscripten.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "host/config.h"
#include "host/output/png.h"
#include "host/screen/changes.h"
#include "host/replay/journal.h"
#include "host/replay/playback.h"
#include "host/replay/recording.h"
#include "host/say.h"
#include "host/input/bindings.h"
#include "host/input/pads.h"
#include "host/input/pc_keys.h"
#include "shell/menu.h"
#include "shell/platform/files.h"
#include "shell/platform/machine.h"

// The page's side, in web_lib.js.
extern "C" {
double bk_now_ms();
// Returns at an input event or after ms (never, for a negative ms); yields
// to the browser. 1 when it stood still meanwhile for the page hidden or
// the files taken by another tab: that time did not pass for the program.
int bk_wait(int ms);
int bk_poll(std::int32_t* buf, int max);
void bk_frame(const std::uint8_t* pixels, int w, int h, const std::int32_t* rects, int n);  // x, y, w, h each
int bk_sound_on();  // the page plays the speaker (an AudioWorklet)
// Times in whole ns: the page's speaker works out the same samples as --wav.
void bk_speaker(double t_ns, int divisor);
void bk_speaker_reset(double t_ns, int divisor);
// The program's moment, for the speaker, at its next yield; wall_ns: the
// wall clock's now in the program's time (the program may run ahead of it).
// idle: the program waits for a key, its time following the wall clock's
// until an input comes; nothing it sounds changes before then.
void bk_sound_due(double wall_ns, int idle);
void bk_tone(double t_us, int divisor);
void bk_script_done();
void bk_ended(int status);
void bk_mount_data(const char* dir);
int bk_fast();
void bk_unpaced(int on);  // the host runs unpaced: a hidden page does not hold it
void bk_notice(const char* line);
void bk_keep_journal(const char* path);  // stored as it grows, this tab's own
void bk_journal_input();  // the player's input went into it: store it soon
void bk_resuming(double until_ms);
void bk_resumed(double ms, int paused);
void bk_not_resumed(const char* line);
}

namespace host {

// A script's `shot` lines have no folder to go to; the page's screenshot
// button saves the canvas instead.
bool write_png(const std::string& path, int, int, const std::uint8_t*, std::string* error) {
    if (error) *error = path + ": no screenshot files in the browser";
    return false;
}

namespace {

// Virtual time between two due() calls: one animation frame. Each wake is
// an unwind and rewind of the whole stack; the audio runs that far ahead.
constexpr std::uint64_t slice_ns = 16'666'667;
constexpr double max_lag_ms = 100;
// A timed wait that overslept by this much was not waiting: the machine
// was suspended. The emulated PC stood still as well.
constexpr double max_idle_gap_ms = 1000;
constexpr double frame_ms = 1000.0 / 60;
// Unpaced, the page still answers: the browser gets its turn this often.
constexpr double fast_yield_ms = 50;
// The page sleeps only for what is due: the program's look at the input
// (kbhit, the mouse driver), where a key must have reached it as on the PC,
// and a changed picture. In between the program runs on unpaced, up to this
// far ahead of the wall clock; what it sounds meanwhile keeps its own moments.
constexpr double max_ahead_ms = 500;
// A program that looks at the input every frame (a battle, at each clock
// tick) is shown once a frame, after its look, rather than at each slice:
// its sweep changes the picture all the time, and every picture is a frame
// of the browser's compositor.
constexpr std::uint64_t recent_look_ns = 250'000'000;
// Two looks this close are one wake.
constexpr std::uint64_t look_gap_ns = 4'000'000;
// Shown at least this often all the same.
constexpr std::uint64_t max_picture_gap_ns = 100'000'000;
constexpr int held_wait_ms = 10;

// The page's input, as bk_poll hands it over: a type and its values. A
// controller's state is one event: its index << 16 | its buttons (pad_*
// bits), and its left stick as y << 16 | (x & 0xFFFF).
enum : std::int32_t { ev_key = 1, ev_release = 2, ev_motion = 3, ev_buttons = 4, ev_pad = 5, ev_pad_gone = 6 };
enum : std::int32_t {
    pad_up = 1, pad_down = 2, pad_left = 4, pad_right = 8,
    pad_south = 16, pad_west = 32, pad_east = 64, pad_start = 128,
};

pc::Machine* the_machine = nullptr;
Recorder* the_recorder = nullptr;
// The page's settings panel's, not the command line's, which the page never
// gives: a change applies at the next key, and at a controller's next look.
Bindings the_bindings;
unsigned bindings_set = 0;

}  // namespace

WebHost::WebHost(const Options& opts, pc::Machine& m, std::optional<std::vector<ScriptEvent>> script)
    : opts_(opts), m_(m), fast_(bk_fast() != 0) {
    if (script) script_.emplace(opts_, std::move(*script));
    sound_ = bk_sound_on() != 0;
    bk_unpaced(fast_);
}

WebHost::~WebHost() = default;

void WebHost::start() {
    if (script_)
        script_->start(m_);
    else
        m_.set_deadline(0);
}

void WebHost::resume_until(std::uint64_t until_ns, std::function<void(pc::Machine&, bool)> taken_over) {
    resuming_ = true;
    resume_until_ = until_ns;
    taken_over_then_ = std::move(taken_over);
    fast_ = true;
    bk_unpaced(1);
    resume_wall0_ = bk_now_ms();
}

void WebHost::take_over() {
    taken_over_ = true;
    fast_ = bk_fast() != 0;
    bk_unpaced(fast_);
    // Paced from here on, anchored here: the replay's time is not caught up.
    anchored_ = false;
    // The page holds nothing down now, whatever the journal's last moment did.
    if (m_.held_key()) m_.hold_key(0);
    if (m_.mouse.buttons) m_.mouse_buttons(0);
    // A battle waits for the player: its pause key, typed through the
    // machine so that the journal has it. Inside a key wait it is paused
    // already, and a P would go on.
    const bool paused = m_.aiming();
    if (paused && !in_key_wait_) m_.type_key(*key_word("p"));
    const std::uint64_t now = m_.now_ns();
    // The replay was not heard: the sound starts here, at the speaker as it is.
    if (sound_ && !fast_) bk_speaker_reset(static_cast<double>(now), m_.speaker_divisor());
    std::printf("the game is resumed at %s s of emulated time, replayed in %.0f ms\n", script_seconds(now).c_str(),
                bk_now_ms() - resume_wall0_);
    if (taken_over_then_) taken_over_then_(m_, paused);
    present(true);
}

void WebHost::anchor() {
    wall0_ = bk_now_ms();
    virt0_ = m_.now_ns();
    anchored_ = true;
}

std::int64_t WebHost::ahead() const {
    const double virt_ms = static_cast<double>(m_.now_ns() - virt0_) / 1e6;
    return static_cast<std::int64_t>(std::ceil(virt_ms - (bk_now_ms() - wall0_)));
}

bool WebHost::must_keep_time(bool look) {
    const std::uint64_t now = m_.now_ns();
    if (m_.key_polls != key_polls_ || m_.mouse.polls != mouse_polls_ || look) {
        key_polls_ = m_.key_polls;
        mouse_polls_ = m_.mouse.polls;
        looked_at_ = now;
        looked_since_shown_ = true;
    }
    if (fast_ || !anchored_ || holds_.holding() || static_cast<double>(ahead()) > max_ahead_ms) return true;
    if (look) return now - kept_at_ >= look_gap_ns;
    if (m_.screen_generation() == shown_gen_) return false;
    const bool looking = now - looked_at_ < recent_look_ns;
    return !looking || looked_since_shown_ || now - shown_at_ >= max_picture_gap_ns;
}

void WebHost::wait(int ms) {
    const double before = bk_now_ms();
    if (bk_wait(ms) != 0 || (ms >= 0 && bk_now_ms() - before > ms + max_idle_gap_ms)) stood_still_ = true;
}

void WebHost::pace() {
    if (!anchored_) anchor();
    if (fast_) {
        if (bk_now_ms() - last_yield_ >= fast_yield_ms) {
            wait(0);
            last_yield_ = bk_now_ms();
        }
        return;
    }
    for (std::int64_t a; (a = ahead()) > 0;) {
        wait(static_cast<int>(a));
        take_input();
    }
    if (stood_still_ || ahead() < -max_lag_ms) {
        stood_still_ = false;
        anchor();
    }
}

void WebHost::catch_up() {
    // Idle time passes as one step, with due() held off meanwhile: it would
    // take input ahead of the key wait that is looking at it.
    if (!anchored_) anchor();
    if (fast_) return;
    std::int64_t a = ahead();
    if (stood_still_) {
        stood_still_ = false;
        anchor();
        a = 0;
    }
    m_.set_deadline(pc::never);
    // A held key's repeat ends the step: the program takes it then, as a replay gives it.
    if (a < 0) m_.wait_until(m_.now_ns() + static_cast<std::uint64_t>(-a) * 1'000'000);
    m_.set_deadline(m_.now_ns() + slice_ns);
}

void WebHost::take_input() {
    std::int32_t buf[255];  // whole events of three
    for (int n; (n = bk_poll(buf, 255)) > 0;) {
        // A script plays alone: what the player types would change the run.
        if (replaying()) continue;
        bk_journal_input();
        for (int i = 0; i + 2 < n; i += 3) {
            switch (buf[i]) {
            case ev_key:
                holds_.press(KeyHolds::keyboard, static_cast<std::uint16_t>(buf[i + 1]));
                holds_.settle(m_);
                break;
            case ev_release:
                holds_.set(KeyHolds::keyboard, 0);
                holds_.settle(m_);
                break;
            case ev_motion:
                m_.mouse_motion(buf[i + 1], buf[i + 2]);
                break;
            case ev_buttons:
                m_.mouse_buttons(static_cast<unsigned>(buf[i + 1]));
                break;
            case ev_pad:
                pad_event(buf[i + 1], buf[i + 2]);
                break;
            case ev_pad_gone: {
                const int index = buf[i + 1];
                release_pad(holds_, index);
                std::erase_if(pads_, [index](const Pad& p) { return p.index == index; });
                holds_.settle(m_);
                break;
            }
            default:
                break;
            }
        }
    }
}

void WebHost::pad_event(std::int32_t bits, std::int32_t stick) {
    const int index = bits >> 16;
    auto it = std::find_if(pads_.begin(), pads_.end(), [index](const Pad& p) { return p.index == index; });
    if (it == pads_.end()) it = pads_.insert(pads_.end(), Pad{index, {}, PadMapping(the_bindings), bindings_set});
    PadState& s = mapped(*it).state;
    s.up = bits & pad_up;
    s.down = bits & pad_down;
    s.left = bits & pad_left;
    s.right = bits & pad_right;
    s.south = bits & pad_south;
    s.west = bits & pad_west;
    s.east = bits & pad_east;
    s.start = bits & pad_start;
    s.stick_x = static_cast<std::int16_t>(stick & 0xFFFF);
    s.stick_y = stick >> 16;
    // At the moment it came: a press let go before the next look is still a press.
    hold_pad(holds_, it->index, it->mapping.update(s), m_);
    holds_.settle(m_);
}

void WebHost::apply_pads() {
    // The battle's start and end change what a controller held all along.
    if (replaying() || pads_.empty()) return;
    for (Pad& p : pads_) hold_pad(holds_, p.index, mapped(p).mapping.update(p.state), m_);
    holds_.settle(m_);
}

WebHost::Pad& WebHost::mapped(Pad& p) {
    if (p.bound != bindings_set) {
        p.mapping = PadMapping(the_bindings);
        p.bound = bindings_set;
    }
    return p;
}

void WebHost::sound_due() {
    // Unpaced, or replaying unheard, the page's speaker gets nothing.
    if (!sound_ || fast_ || replaying_journal()) return;
    bk_sound_due(anchored_ ? static_cast<double>(virt0_) + (bk_now_ms() - wall0_) * 1e6
                           : static_cast<double>(m_.now_ns()),
                 in_key_wait_ && !holds_.holding());
}

void WebHost::present(bool force) {
    // A resume shows the game where it was left, not on the way there.
    if (replaying_journal()) return;
    if (m_.screen_generation() == shown_gen_ && !force) return;
    const double now = bk_now_ms();
    if (!force && now - last_present_ < frame_ms * (fast_ ? 6 : 1)) return;
    last_present_ = now;
    shown_at_ = m_.now_ns();
    looked_since_shown_ = false;
    const std::uint64_t since = shown_gen_;
    shown_gen_ = m_.screen_generation();
    const pc::Machine::Screen s = m_.screen();
    const std::size_t size = static_cast<std::size_t>(s.width) * s.height;
    // A battle moves a few sprites about the field: only their rectangles
    // are converted and put on the canvas.
    static std::vector<present::Rect> rects;
    static std::vector<std::uint8_t> look;
    if (s.width == shown_w_ && s.height == shown_h_ && shown_.size() == size && !force) {
        present::touched_rows(m_, since, s.height, look);
        present::changes(shown_.data(), s.pixels, s.width, s.height, rects, look.data());
        if (rects.empty()) return;
        for (const present::Rect& r : rects)
            for (int y = r.y; y < r.y + r.h; ++y) {
                const std::size_t o = static_cast<std::size_t>(y) * s.width + r.x;
                std::memcpy(&shown_[o], s.pixels + o, static_cast<std::size_t>(r.w));
            }
    } else {
        rects.assign(1, present::Rect{0, 0, s.width, s.height});
        shown_.assign(s.pixels, s.pixels + size);
        shown_w_ = s.width;
        shown_h_ = s.height;
    }
    static_assert(sizeof(present::Rect) == 4 * sizeof(std::int32_t));
    bk_frame(shown_.data(), s.width, s.height, reinterpret_cast<const std::int32_t*>(rects.data()),
             static_cast<int>(rects.size()));
}

void WebHost::service() {
    take_input();
    apply_pads();
    sound_due();
    present(false);
}

int WebHost::wait_ms() const {
    if (holds_.holding()) return held_wait_ms;  // the typematic repeat
    // A picture still to show; else only an input can end the wait.
    if (m_.screen_generation() != shown_gen_)
        return std::max(static_cast<int>(std::ceil(last_present_ + frame_ms - bk_now_ms())), 1);
    return -1;
}

// True when the player has taken over: the script's end ended nothing.
template <class F>
bool WebHost::scripted(F&& f) {
    try {
        f();
        return false;
    } catch (const pc::Halt& h) {
        // A journal's end is where the player takes over. Taken over inside
        // a key wait, the script's own wait then ends as well: no end either.
        if (resuming_ && !h.by_program && h.status == 0 && m_.now_ns() >= resume_until_) {
            if (!taken_over_) take_over();
            return true;
        }
        bk_script_done();
        throw;
    }
}

void WebHost::due(pc::Machine& m) {
    // Called at a look: the input is what is due, the slice's deadline stands.
    const bool look = m.at_look();
    if (recorder && !look) recorder->look_up(m);
    if (replaying() && !scripted([&] { script_->due(m); })) {
        pace();
        service();
        return;
    }
    if (must_keep_time(look)) {
        pace();
        kept_at_ = m.now_ns();
    }
    take_input();
    apply_pads();
    sound_due();
    if (look) return;
    if (m.screen_generation() != shown_gen_ && (kept_at_ == m.now_ns() || fast_)) present(false);
    m.set_deadline(m.now_ns() + slice_ns);
    m.call_at_next_look(!fast_ && !replaying());
}

void WebHost::key_wait(pc::Machine& m) {
    struct InWait {
        bool& flag;
        explicit InWait(bool& f) : flag(f) { flag = true; }
        ~InWait() { flag = false; }
    } in_wait(in_key_wait_);
    if (recorder) recorder->look_up(m);
    if (replaying()) {
        service();
        if (!scripted([&] { script_->key_wait(m); }) || m.key_waiting()) return;
    }
    for (;;) {
        catch_up();
        if (recorder) recorder->look_up(m);
        service();
        if (m.key_waiting()) return;
        wait(fast_ ? 0 : wait_ms());
        catch_up();
        take_input();
    }
}

void WebHost::speaker(std::uint64_t t_ns, std::uint16_t divisor) {
    if (replaying()) script_->speaker(t_ns, divisor);
    if (replaying_journal()) return;
    bk_tone(static_cast<double>(t_ns / 1000), divisor);
    if (sound_ && !fast_) bk_speaker(static_cast<double>(t_ns), divisor);
}

void WebHost::console(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void WebHost::warn(std::string_view line) {
    pc::Host::warn(line);
    const std::string s(line);
    bk_notice(s.c_str());
}

void WebHost::finish(pc::Machine& m) {
    sound_due();
    present(true);
}

}  // namespace host

extern "C" {

// emscripten's libc has getentropy (the browser's crypto) but no getrandom.
ssize_t getrandom(void* buf, size_t n, unsigned) {
    if (n > 256) n = 256;
    return getentropy(buf, n) == 0 ? static_cast<ssize_t>(n) : -1;
}

// The BIOS word for a DOM key event, 0 for a key the game never sees; a
// bound key's while the program aims, as the window's.
EMSCRIPTEN_KEEPALIVE int bk_key_word(const char* code, const char* key, int mods) {
    if (!host::the_bindings.empty()) {
        const bool aiming = host::the_machine && host::the_machine->aiming();
        if (const std::uint16_t w = host::the_bindings.word(host::host_key_of_dom(code), aiming)) return w;
    }
    return host::bios_key_dom(code, key, {(mods & 1) != 0, (mods & 2) != 0, (mods & 4) != 0, (mods & 8) != 0});
}

// The page's key bindings: a preset ("" for none) and "HOSTKEY PCKEY" pairs
// after it, one to a line or comma. Null when taken, else why not; the
// bindings before stay then.
EMSCRIPTEN_KEEPALIVE const char* bk_set_keys(const char* preset, const char* list) {
    static std::string why;
    host::BindingList pairs;
    std::string_view rest(list);
    while (!rest.empty()) {
        const std::size_t end = rest.find_first_of(",\n");
        std::string_view item = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (item.find_first_not_of(" \t\r") == std::string_view::npos) continue;
        auto pair = host::split_binding(item);
        if (!pair) {
            why = "'" + std::string(item) + "' is not a host key and a PC key";
            return why.c_str();
        }
        pairs.push_back(std::move(*pair));
    }
    auto b = host::Bindings::make(preset, pairs, why);
    if (!b) return why.c_str();
    host::the_bindings = std::move(*b);
    ++host::bindings_set;
    return nullptr;
}

// The program's clock, in milliseconds of emulated time, for the page's figures.
EMSCRIPTEN_KEEPALIVE double bk_virtual_ms() {
    return host::the_machine ? static_cast<double>(host::the_machine->now_ns()) / 1e6 : 0;
}

// The run's recording for the page's download, its length in len: up to
// this moment, ended as a stop would end it (the recording goes on); once
// the program has ended, as it ended. Null when there is none.
EMSCRIPTEN_KEEPALIVE const char* bk_recording(int* len) {
    static std::string text;
    if (!host::the_recorder || !host::the_machine) {
        *len = 0;
        return nullptr;
    }
    text = host::the_recorder->text_now(*host::the_machine);
    *len = static_cast<int>(text.size());
    return text.data();
}

// The emulated screen for the page's test hook: its pixels, and width and
// height in wh.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* bk_screen(int* wh) {
    if (!host::the_machine) {
        wh[0] = wh[1] = 0;
        return nullptr;
    }
    const pc::Machine::Screen s = host::the_machine->screen();
    wh[0] = s.width;
    wh[1] = s.height;
    return s.pixels;
}

// How far the program has run, in whole ns: the page's speaker may work
// out its sound up to there.
EMSCRIPTEN_KEEPALIVE double bk_horizon_ns() {
    return host::the_machine ? static_cast<double>(host::the_machine->now_ns()) : 0;
}

// In a battle: the page asks before it is left.
EMSCRIPTEN_KEEPALIVE int bk_aiming() {
    return host::the_machine && host::the_machine->aiming() ? 1 : 0;
}

}

namespace {

// The program's line on stderr, as the desktop's, and on the page.
void tell(const std::string& line) {
    host::say(line);
    bk_notice(host::printable(line).c_str());
}

// A run that cannot start as asked.
int refuse(const std::string& line) {
    tell(line);
    bk_ended(2);
    return 2;
}

// A journal the page offered that is not resumed: said, and a new game starts.
void not_resumed(const std::string& line) {
    host::say(line);
    bk_not_resumed(host::printable(line).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    std::string error;
    auto opts = host::parse_options(argc, argv, error);
    if (!opts) return refuse(error);
    if (opts->resume && opts->keys_given)
        return refuse("--resume plays the journal of the last game: it cannot play --keys as well");
    bk_mount_data(opts->data_dir.c_str());

    std::optional<std::vector<host::ScriptEvent>> script;
    if (opts->keys_given) {
        script = host::load_script(opts->keys_file, error);
        // A recording's header settles the run's settings here as on the desktop.
        if (!script || !host::apply_settings(*script, *opts, error)) return refuse(error);
    }
    // The journal, as the desktop keeps it; the page stores it as it grows.
    std::string why;
    const std::string& dir = opts->data_dir;
    std::unique_ptr<host::Journal> journal;
    if (pc::data_dir_problem(dir).empty()) {
        journal = host::Journal::take(dir, why);
        if (!journal) tell(why);
    }
    const std::string journal_path = dir + "/" + host::journal_name;
    std::optional<host::Resumable> resumed;
    host::FolderFiles before;
    if (opts->resume) {
        if (!journal) {
            not_resumed("no game is resumed: the data folder cannot be used; a new game starts");
        } else if ((resumed = host::read_journal(journal_path, why))) {
            opts->keys_file = journal_path;
            if (!host::apply_settings(resumed->events, *opts, error)) return refuse(error);
            before = host::read_folder_files(dir);
            if (!host::put_folder_files(dir, resumed->start, error)) {
                tell("the game is not resumed: " + error);
                bk_ended(1);
                return 1;
            }
            script = std::move(resumed->events);
            // It ends where the journal does; there the player takes over.
            if (script->empty() || script->back().kind != host::ScriptEvent::Kind::end) {
                host::ScriptEvent end;
                end.kind = host::ScriptEvent::Kind::end;
                end.when = host::ScriptEvent::When::at;
                end.ns = resumed->last_ns;
                script->push_back(end);
            }
        } else if (why.empty()) {
            not_resumed("there is no game to resume: a new one starts");
        } else {
            // Set aside as on the desktop; the page's store keeps no such file.
            host::set_journal_aside(journal_path);
            not_resumed(why + "; a new game starts");
        }
    }
    host::fix_clock(*opts);
    // Kept after the end: the page's test hook reads the last screen, its
    // download button the recording.
    pc::Machine& machine = *new pc::Machine(host::machine_config(*opts));
    pc::set_machine(&machine);
    host::the_machine = &machine;
    if (journal && !journal->start(*opts, machine, resumed ? resumed->start : host::read_folder_files(dir),
                                   resumed.has_value(), why)) {
        tell(why);
        journal.reset();
    }
    host::Recorder* journal_recorder = journal ? journal->recorder() : nullptr;
    // Every run is recorded, a script's too, in the page's memory only.
    host::Recorder* recorder = nullptr;
    try {
        recorder = new host::Recorder("/recording.keys", *opts, machine, "FILE");
    } catch (const std::exception& e) {
        bk_notice(e.what());
    }
    host::the_recorder = recorder;
    // The journal's check lines stand for both: a resume hashes the run now and then only.
    if (resumed) {
        if (journal_recorder) journal_recorder->vouch_for(*script);
        if (recorder) recorder->vouch_for(*script);
    }
    if (recorder) recorder->also = journal_recorder;
    if (journal) bk_keep_journal(journal->path().c_str());
    int status;
    bool from_outside = false;
    {
        host::WebHost web(*opts, machine, std::move(script));
        web.recorder = recorder ? recorder : journal_recorder;
        if (resumed) {
            web.resume_until(resumed->last_ns, [&](pc::Machine& m, bool paused) {
                if (journal && !journal->caught_up(error)) tell(error);
                bk_resumed(static_cast<double>(m.now_ns()) / 1e6, paused ? 1 : 0);
            });
            bk_resuming(static_cast<double>(resumed->last_ns) / 1e6);
        }
        machine.attach(&web);
        web.start();
        try {
            status = bk::budkeep_main();
        } catch (const pc::Halt& h) {
            status = h.status;
            from_outside = !h.by_program;
        }
        web.finish(machine);
        machine.attach(nullptr);
    }
    if (recorder && !recorder->finish(machine, from_outside, error)) bk_notice(error.c_str());
    if (resumed && status == host::diverged_status) {
        // Not the game that was left: the folder goes back as it was found.
        // The desktop starts again; the page says so and offers a new game.
        if (journal) journal->abandon();
        if (!host::put_folder_files(dir, before, error)) tell(error);
        host::set_journal_aside(journal_path);
        host::say(journal_path + " is not resumed: it went another way on replay");
    } else if (journal && !journal->finish(machine, from_outside, error)) {
        tell(error);
    }
    bk_ended(status);
    return status;
}
