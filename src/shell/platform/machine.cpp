#include "shell/platform/machine.h"

#include <algorithm>
#include <cstring>

#include "shell/platform/files.h"
#include "shell/platform/fonts.h"
#include "shell/platform/heap.h"

namespace pc {

namespace {

// The PC keyboard's default typematic rate.
constexpr std::uint64_t repeat_delay_ns = 500'000'000;
constexpr std::uint64_t repeat_period_ns = 1'000'000'000ULL * 10 / 109;  // 10.9 a second
constexpr std::size_t bios_buffer_keys = 15;

}  // namespace

Adapter adapter_for(Video v) {
    // Aspect ratios make circles round on a 4:3 monitor in every mode.
    switch (v) {
    case Video::vga: return {9, 2, 640, 480, 10000, 10000};
    case Video::vga350: return {9, 1, 640, 350, 7292, 10000};
    case Video::vga200: return {9, 0, 640, 200, 4167, 10000};
    case Video::ega: return {3, 1, 640, 350, 7292, 10000};
    case Video::ega64: return {4, 1, 640, 350, 7292, 10000};
    case Video::none: break;
    }
    return {0, 0, 640, 480, 10000, 10000};
}

Machine* current_machine = nullptr;
void set_machine(Machine* machine) { current_machine = machine; }

Machine::Machine(const Config& cfg)
    : cfg_(cfg), speed_(static_cast<std::uint64_t>(std::max(1, cfg.speed_percent))) {
    cells_.fill(' ');
    if (!current_machine) current_machine = this;
}

Machine::~Machine() {
    // The program may stop in the middle of a file access (a Halt while the
    // disk-error screen waits): its open streams end with it.
    close_files(*this);
    release_heap(*this);
    if (current_machine == this) current_machine = nullptr;
}

void Machine::set_deadline(std::uint64_t t_ns) {
    // A deadline in the past would stall the clock; the host gets the next
    // nanosecond instead.
    host_deadline_ = std::max(t_ns, t_ + 1);
    deadline_ = std::min(host_deadline_, next_repeat_);
}

void Machine::fire() {
    if (t_ >= next_repeat_) {
        if (held_) push_key(held_);
        next_repeat_ = t_ + repeat_period_ns;
    }
    deadline_ = std::min(host_deadline_, next_repeat_);
    if (t_ >= host_deadline_) {
        host_deadline_ = never;
        deadline_ = next_repeat_;
        if (host_) host_->due(*this);
    }
    if (deadline_ <= t_) deadline_ = t_ + 1;
}

void Machine::advance_past_deadlines(std::uint64_t target) {
    while (target >= deadline_) {
        t_ = deadline_;
        fire();
    }
    t_ = target;
}

// A battle's sweep reads the clock thousands of times a tick: the count is
// worked out again only once time has passed the next tick.
void Machine::recount_ticks() const {
    // 1193180 / 65536 ticks a second, the PIT's channel 0 at its slowest:
    // ticks(t) = floor(t * pit_hz / (65536 * 10^9)), and tick k begins at
    // ceil(k * 65536 * 10^9 / pit_hz).
    __extension__ typedef unsigned __int128 u128;
    constexpr u128 ns_per_tick_num = u128{65536} * 1'000'000'000ULL;
    const std::uint64_t ticks = static_cast<std::uint64_t>(u128{t_} * pit_hz / ns_per_tick_num);
    auto start_of = [&](std::uint64_t k) {
        return static_cast<std::uint64_t>((u128{k} * ns_per_tick_num + pit_hz - 1) / pit_hz);
    };
    tick_ns_ = start_of(ticks);
    next_tick_ns_ = start_of(ticks + 1);
    tick_value_ = static_cast<std::uint32_t>((cfg_.start_ticks + ticks) % ticks_per_day);
}

std::int64_t Machine::calendar_seconds() const {
    return cfg_.start_epoch + static_cast<std::int64_t>(t_ / 1'000'000'000ULL);
}

void Machine::watch_input(InputWatcher* w) {
    if (w && std::find(watchers_.begin(), watchers_.end(), w) == watchers_.end()) watchers_.push_back(w);
}

void Machine::unwatch_input(InputWatcher* w) { std::erase(watchers_, w); }

void Machine::type_key(std::uint16_t word) {
    for (InputWatcher* w : watchers_) w->typed(t_, word);
    push_key(word);
}

void Machine::push_key(std::uint16_t word) {
    // A full BIOS buffer drops the key.
    if (keys_.size() < bios_buffer_keys) keys_.push_back(word);
}

void Machine::hold_key(std::uint16_t word) {
    for (InputWatcher* w : watchers_) w->held(t_, word);
    held_ = word;
    if (word) {
        push_key(word);
        next_repeat_ = t_ + repeat_delay_ns;
    } else {
        next_repeat_ = never;
    }
    deadline_ = std::min(host_deadline_, next_repeat_);
}

int Machine::read_key() {
    ++keys_read;
    last_read_ns = t_;
    if (pending_scan_) {
        int s = pending_scan_;
        pending_scan_ = 0;
        return s;
    }
    std::uint16_t w = keys_.front();
    keys_.pop_front();
    int ch = w & 0xFF;
    if (ch == 0) pending_scan_ = w >> 8;
    return ch;
}

void Machine::mouse_motion(int dx, int dy) {
    for (InputWatcher* w : watchers_) w->mouse_moved(t_, dx, dy);
    // The driver's counters are 16-bit registers.
    mouse.dx = static_cast<std::int16_t>(mouse.dx + dx);
    mouse.dy = static_cast<std::int16_t>(mouse.dy + dy);
}

void Machine::mouse_buttons(unsigned held) {
    for (InputWatcher* w : watchers_) w->mouse_held(t_, held);
    if ((held & 1) && !(mouse.buttons & 1)) ++mouse.left_presses;
    mouse.buttons = held & 7;
}

void Machine::set_speaker(std::uint16_t divisor) {
    if (divisor == divisor_) return;
    divisor_ = divisor;
    if (host_) host_->speaker(t_, divisor);
}

void Machine::console_write(std::string_view s) {
    auto scroll = [this] {
        std::memmove(cells_.data(), cells_.data() + text_cols, text_cols * (text_rows - 1));
        std::fill(cells_.end() - text_cols, cells_.end(), ' ');
        cur_row_ = text_rows - 1;
    };
    for (char c : s) {
        if (c == '\n') {
            cur_col_ = 0;
            if (++cur_row_ >= text_rows) scroll();
        } else if (c == '\r') {
            cur_col_ = 0;
        } else if (c == '\b') {
            if (cur_col_ > 0) --cur_col_;
        } else if (c == 7) {
            // the bell makes no mark
        } else {
            cells_[cur_row_ * text_cols + cur_col_] = c;
            if (++cur_col_ >= text_cols) {
                cur_col_ = 0;
                if (++cur_row_ >= text_rows) scroll();
            }
        }
    }
    touch();
    if (host_) host_->console(s);
}

void Machine::clear_text() {
    cells_.fill(' ');
    cur_col_ = cur_row_ = 0;
    touch();
}

Machine::Screen Machine::screen() {
    if (gfx.active) return {gfx.width, gfx.height, gfx.fb.data(), false};
    constexpr int w = text_cols * 8, h = text_rows * 16;
    if (text_fb_gen_ != generation_) {
        text_fb_.assign(static_cast<std::size_t>(w) * h, 0);
        for (int r = 0; r < text_rows; ++r) {
            for (int c = 0; c < text_cols; ++c) {
                auto ch = static_cast<unsigned char>(cells_[r * text_cols + c]);
                const std::uint8_t* glyph = fonts::text8x16[ch];
                for (int gy = 0; gy < 16; ++gy) {
                    std::uint8_t bits = glyph[gy];
                    std::uint8_t* row = &text_fb_[static_cast<std::size_t>(r * 16 + gy) * w + c * 8];
                    for (int gx = 0; gx < 8; ++gx)
                        if (bits & (0x80 >> gx)) row[gx] = 7;
                }
            }
        }
        // The cursor, an underline where the next character goes.
        if (cur_row_ < text_rows) {
            for (int y = 14; y < 16; ++y)
                std::fill_n(&text_fb_[static_cast<std::size_t>(cur_row_ * 16 + y) * w + cur_col_ * 8], 8, 7);
        }
        text_fb_gen_ = generation_;
    }
    return {w, h, text_fb_.data(), true};
}

}  // namespace pc
