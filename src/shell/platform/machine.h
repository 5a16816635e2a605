// The emulated PC: one virtual clock, the cost table that every service
// charges to it, the BIOS keyboard buffer, the mouse driver's counters, the
// speaker, the text screen and the graphics adapter's state.
//
// There is one current machine (pc::m()); the BGI-style and console services
// in graphics.h, console.h, runtime.h and mouse.h work on it, as the DOS
// libraries worked on the one PC they ran on.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "shell/platform/host.h"

namespace pc {

// What a service costs on the period machine, a mid-range 486 (DX2/66 class)
// with an ISA VGA card, in nanoseconds of virtual time. Figures it yields
// (bench/vtime_bench measures them):
// - an idle sweep visit (two getpixel and one biostime) costs 6.87 us, so
//   about 8,000 visits fit in one 54.9 ms tick and a full sweep of the
//   479 x 480 play field takes about 1.58 s;
// - a sky (one random(100) per pixel of the 479 x 479 field, a second draw
//   and a putpixel for the painted ones) takes 1.09 s blue, 0.87 s starry;
// - the 319 growing full-screen fillellipse calls of the game-over screen
//   take 2.17 s, the intro's 239 discs 1.03 s.
struct Costs {
    std::uint32_t getpixel = 2600;      // BGI call, bank/plane read
    std::uint32_t putpixel = 2600;
    std::uint32_t biostime = 1670;      // INT 1Ah
    std::uint32_t rand = 2000;          // 32-bit multiply helper
    std::uint32_t random_extra = 1500;  // random(n): the long multiply and divide on top
    std::uint32_t kbhit = 2000;         // INT 16h status
    std::uint32_t mouse = 2000;         // INT 33h
    std::uint32_t getch = 4000;         // INT 16h read
    std::uint32_t speaker = 3000;       // sound()/nosound(): port writes
    std::uint32_t setting = 400;        // setcolor, setfillstyle, getcolor, getmaxx...
    std::uint32_t draw_call = 15000;    // entry, clipping set-up of a drawing call
    std::uint32_t span = 1500;          // per horizontal run of a fill
    std::uint32_t fill_pixel = 55;      // per pixel of a solid fill (planar writes)
    std::uint32_t plot_pixel = 1000;    // per pixel of a line, outline or glyph stroke
    std::uint32_t text_measure = 8000;  // textwidth / textheight
    std::uint32_t clear = 12000000;     // clearviewport of the whole screen
    std::uint32_t heap = 8000;          // malloc / free
    // DOS file services on a period IDE disk (~15 ms seeks, ~1 MB/s).
    std::uint32_t file_open = 20000000;  // fopen: directory search, or a new entry
    std::uint32_t file_call = 2000000;   // each fread / fwrite: INT 21h, a sector at least
    std::uint32_t file_byte = 1000;      // per byte moved
    std::uint32_t file_close = 10000000; // fclose after writing: directory entry and FAT
};

enum class Video { vga, vga350, vga200, ega, ega64, none };

// What the adapter reports and the size of its graphics mode.
struct Adapter {
    int driver;  // BGI driver number: VGA 9, EGA 3, EGA64 4; 0 for none
    int mode;    // highest mode of that driver
    int width;
    int height;
    int xasp;    // aspect ratio, as getaspectratio() gives it
    int yasp;
};
Adapter adapter_for(Video v);

struct Config {
    Video video = Video::vga;
    bool mouse = true;
    int speed_percent = 100;
    std::uint32_t start_ticks = 0;       // BIOS tick count at t = 0
    std::int64_t start_epoch = 0;        // calendar seconds at t = 0
    std::int64_t seed = -1;              // >= 0: randomize() uses it instead of the clock
    std::string data_dir = ".";          // where the game's files live
    std::size_t heap_bytes = 60000;      // the program's heap, far more than a game needs
    Costs costs{};
};

inline constexpr int text_cols = 80;
inline constexpr int text_rows = 25;
inline constexpr std::uint32_t ticks_per_day = 0x1800B0;
inline constexpr std::uint64_t never = UINT64_MAX;

// Graphics adapter state, set by the BGI layer (graphics.cpp).
struct GraphicsState {
    bool active = false;     // graphics mode on (else text mode)
    Adapter adapter{};
    int width = 640, height = 480;
    std::vector<std::uint8_t> fb;  // palette indices 0..15, row-major
    int color = 15;
    int fill_pattern = 1;
    int fill_color = 15;
    int font = 0, direction = 0, charsize = 1;
    int result = 0;          // graphresult()
    bool font_registered = false;
};

// Sees every input a host hands the machine, at the virtual moment it
// arrives: what a recording needs to give the same run again. The
// typematic's repeats are the machine's own doing and are not shown.
struct InputWatcher {
    virtual ~InputWatcher() = default;
    virtual void typed(std::uint64_t t_ns, std::uint16_t word) = 0;
    virtual void held(std::uint64_t t_ns, std::uint16_t word) = 0;  // 0: let go
    virtual void mouse_moved(std::uint64_t t_ns, int dx, int dy) = 0;
    virtual void mouse_held(std::uint64_t t_ns, unsigned buttons) = 0;
};

class Machine {
public:
    explicit Machine(const Config& cfg);
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void attach(Host* h) { host_ = h; }
    // A recording and the run's journal may watch at once.
    void watch_input(InputWatcher* w);
    void unwatch_input(InputWatcher* w);
    Host* host() const { return host_; }
    const Config& config() const { return cfg_; }
    const Costs& costs() const { return cfg_.costs; }

    // --- virtual time ---
    std::uint64_t now_ns() const { return t_; }
    // A cost of the period machine as the speed setting makes it, per call.
    std::uint64_t scaled(std::uint64_t ns) const { return speed_ == 100 ? ns : ns * 100 / speed_; }
    // Charge a cost of the period machine (scaled by the speed setting).
    void charge(std::uint64_t ns) { advance(scaled(ns)); }
    // Let real (unscaled) time pass: delay(), a key wait.
    void advance(std::uint64_t ns) {
        // Nearly every call of a service ends here: no deadline in reach.
        const std::uint64_t target = t_ + ns;
        if (target < deadline_) [[likely]] {
            t_ = target;
            return;
        }
        advance_past_deadlines(target);
    }
    void idle_until(std::uint64_t t_ns) {
        if (t_ns > t_) advance(t_ns - t_);
    }
    // A key wait letting time pass: as idle_until, but it stops at the
    // moment a key reaches the buffer (a held key's repeat), where the
    // program takes it.
    void wait_until(std::uint64_t t_ns) {
        while (t_ < t_ns && !key_waiting()) advance(std::min(t_ns, deadline_) - t_);
    }
    // The host wants to be called (Host::due) when time reaches t_ns.
    void set_deadline(std::uint64_t t_ns);
    // The host wants to be called (Host::due) at the program's next look at
    // the input (kbhit, the mouse driver), before the program sees what is
    // there: a host that keeps in step with the wall clock only there hands
    // the program each input as it would have found it. Costs no time.
    void call_at_next_look(bool on) { call_at_look_ = on; }
    bool at_look() const { return at_look_; }
    void look_at_input() {
        if (!call_at_look_ || !host_) [[likely]] return;
        call_at_look_ = false;
        at_look_ = true;
        host_->due(*this);
        at_look_ = false;
    }
    std::uint32_t bios_ticks() const {
        if (t_ >= next_tick_ns_ || t_ < tick_ns_) [[unlikely]] recount_ticks();
        return tick_value_;
    }
    // When the tick count next changes.
    std::uint64_t next_tick_ns() const {
        bios_ticks();
        return next_tick_ns_;
    }
    // Time passing before this moment does nothing but move the clock: it
    // is the next deadline, the host's or the typematic's.
    std::uint64_t quiet_until() const { return deadline_; }
    std::int64_t calendar_seconds() const;

    // --- keyboard: the BIOS buffer of 15 keys, each a (scan << 8 | char) word ---
    // A key with no character has char 0 and reaches getch() as 0, then scan.
    void type_key(std::uint16_t word);
    // A key held down (window backend): typed now, then repeated at the
    // typematic rate until released. 0 releases.
    void hold_key(std::uint16_t word);
    bool key_waiting() const { return !keys_.empty() || pending_scan_ != 0; }
    std::uint64_t key_polls = 0;  // kbhit() calls: the program is watching the keyboard
    int read_key();  // the next getch() code; the buffer must not be empty
    std::uint64_t keys_read = 0;     // read_key() calls
    std::uint64_t last_read_ns = 0;  // and the moment of the last one
    std::uint16_t held_key() const { return held_; }
    // Set while the program plays with the keypad's digits and a few letter
    // keys (a battle: aim, fire, pause), so that a host may put a game
    // controller on them. Costs no time: the host only reads it.
    void set_aiming(bool on) { aiming_ = on; }
    bool aiming() const { return aiming_; }
    void drain_keys_for_test() { keys_.clear(); pending_scan_ = 0; }

    // --- mouse driver counters, fed by the host ---
    void mouse_motion(int dx, int dy);
    void mouse_buttons(unsigned held);  // bit 0 left, 1 right, 2 middle
    struct MouseState {
        int dx = 0, dy = 0;        // mickeys since the last function 11
        unsigned buttons = 0;
        unsigned left_presses = 0; // since the last function 5 for the left button
        std::uint64_t polls = 0;   // function 11 calls: the program is using the mouse
    } mouse;

    // --- speaker ---
    void set_speaker(std::uint16_t divisor);  // 0 = off
    std::uint16_t speaker_divisor() const { return divisor_; }

    // --- text screen (80 x 25, light grey on black) ---
    void console_write(std::string_view s);
    void clear_text();  // a video mode set: blank screen, cursor home
    const std::array<char, text_cols * text_rows>& text_cells() const { return cells_; }
    int cursor_col() const { return cur_col_; }
    int cursor_row() const { return cur_row_; }

    // --- the picture the monitor shows: the graphics framebuffer, or the
    // text screen drawn with the 8x16 font (640 x 400) in text mode ---
    struct Screen {
        int width, height;
        const std::uint8_t* pixels;  // palette indices
        bool text_mode;
    };
    Screen screen();
    // Changes whenever the picture may have changed.
    std::uint64_t screen_generation() const { return generation_; }
    // The whole picture may have changed (a mode, a clear, the text screen).
    void touch() {
        ++generation_;
        all_rows_gen_ = generation_;
    }
    // Rows [y0, y1) of the graphics picture changed: a presenter compares
    // only the rows touched since it last looked.
    void touch_rows(int y0, int y1) {
        ++generation_;
        y0 = std::max(y0, 0);
        y1 = std::min(y1, max_rows);
        for (int y = y0; y < y1; ++y) row_gen_[static_cast<std::size_t>(y)] = generation_;
    }
    bool row_touched_since(int y, std::uint64_t generation) const {
        return all_rows_gen_ > generation || y < 0 || y >= max_rows ||
               row_gen_[static_cast<std::size_t>(y)] > generation;
    }
    static constexpr int max_rows = 480;

    GraphicsState gfx;

    // Run-time library generator state (runtime.cpp).
    std::uint32_t rand_state = 1;
    // The heap (heap.cpp): bytes in use and the list of blocks.
    std::size_t heap_in_use = 0;
    void* heap_blocks = nullptr;

private:
    void fire();
    void push_key(std::uint16_t word);
    void recount_ticks() const;
    void advance_past_deadlines(std::uint64_t target);

    Config cfg_;
    Host* host_ = nullptr;
    std::vector<InputWatcher*> watchers_;
    std::uint64_t speed_;
    std::uint64_t t_ = 0;
    std::uint64_t deadline_ = never;
    std::uint64_t host_deadline_ = never;
    bool call_at_look_ = false, at_look_ = false;
    // The tick count at t_, valid while tick_ns_ <= t_ < next_tick_ns_.
    mutable std::uint64_t tick_ns_ = 1, next_tick_ns_ = 0;
    mutable std::uint32_t tick_value_ = 0;

    std::deque<std::uint16_t> keys_;
    int pending_scan_ = 0;
    std::uint16_t held_ = 0;
    std::uint64_t next_repeat_ = never;
    bool aiming_ = false;

    std::uint16_t divisor_ = 0;

    std::array<char, text_cols * text_rows> cells_{};
    int cur_col_ = 0, cur_row_ = 0;
    std::vector<std::uint8_t> text_fb_;
    std::uint64_t text_fb_gen_ = UINT64_MAX;

    std::uint64_t generation_ = 0;
    std::uint64_t all_rows_gen_ = 0;
    std::array<std::uint64_t, max_rows> row_gen_{};
};

// The current machine, for the services.
// Inline: every service of the emulated PC starts by finding its machine.
extern Machine* current_machine;
inline Machine& m() { return *current_machine; }
void set_machine(Machine* machine);

inline constexpr std::uint32_t pit_hz = 1193180;

}  // namespace pc
