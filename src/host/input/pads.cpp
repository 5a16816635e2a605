#include "host/input/pads.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "host/input/bindings.h"
#include "host/input/pc_keys.h"
#include "shell/platform/machine.h"

namespace host {

namespace {

// Counter-clockwise from right, as the angle goes.
constexpr char sector_digit[8] = {'6', '9', '8', '7', '4', '1', '2', '3'};

std::uint16_t keypad_word(char digit) {
    // The keypad's digit keys carry the scan codes of the cursor keys they share.
    static constexpr std::uint8_t scan[10] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    return bios_key(PcKey{scan[digit - '0'], false}, 0, {});
}

std::uint16_t letter_word(std::uint8_t scan) { return bios_key(PcKey{scan, false}, 0, {}); }

char dpad_digit(int dx, int dy) {
    // dy grows downwards; the keypad's rows go 7 8 9 / 4 5 6 / 1 2 3.
    static constexpr char grid[3][3] = {{'7', '8', '9'}, {'4', 0, '6'}, {'1', '2', '3'}};
    return grid[dy + 1][dx + 1];
}

// A controller's inputs on the holds, its direction, fire, bomb and bound
// buttons; the keyboard is input 0.
constexpr int pad_inputs = 3 + pad_buttons;
int input_of(int pad, int which) { return 1 + pad_inputs * pad + which; }

}  // namespace

char StickDirection::update(int x, int y) {
    const double fx = x, fy = y;
    const double mag = std::sqrt(fx * fx + fy * fy);
    if (mag < (sector_ < 0 ? press : rest)) {
        sector_ = -1;
        return 0;
    }
    double deg = std::atan2(-fy, fx) * 180.0 / std::numbers::pi;
    if (deg < 0) deg += 360;
    int nearest = static_cast<int>(std::floor((deg + 22.5) / 45.0)) % 8;
    if (sector_ >= 0 && nearest != sector_) {
        double off = std::fabs(deg - sector_ * 45.0);
        off = std::min(off, 360 - off);
        if (off <= 22.5 + keep_deg) nearest = sector_;
    }
    sector_ = nearest;
    return sector_digit[sector_];
}

bool& PadState::button(PadButton b) {
    bool* const buttons[pad_buttons] = {&up, &down, &left, &right, &south, &west, &east, &start};
    return *buttons[static_cast<int>(b)];
}

PadMapping::PadMapping(const Bindings& b) {
    // Outside the battle hold_pad drops them with the rest.
    for (int i = 0; i < pad_buttons; ++i) bound_[i] = b.word(pad_button_names[i], true);
}

PadWords PadMapping::update(const PadState& held) {
    PadWords w;
    PadState s = held;  // the unbound buttons, with their own meaning
    for (int i = 0; i < pad_buttons; ++i) {
        bool& down = s.button(static_cast<PadButton>(i));
        if (!bound_[i]) continue;
        if (down) w.bound[i] = bound_[i];
        down = false;
    }
    const int dx = int{s.right} - int{s.left}, dy = int{s.down} - int{s.up};
    const char stick = stick_.update(s.stick_x, s.stick_y);  // kept up to date under the d-pad too
    const char digit = dx || dy ? dpad_digit(dx, dy) : stick;
    if (digit) w.direction = keypad_word(digit);
    if (s.south) w.fire = keypad_word('5');
    if (s.west || s.east) w.bomb = letter_word(0x30);  // b
    w.pause = s.start && !start_;
    start_ = s.start;
    return w;
}

void KeyHolds::set(int input, std::uint16_t word) {
    auto it = std::find_if(down_.begin(), down_.end(), [input](const Down& d) { return d.input == input; });
    if (it != down_.end()) {
        if (it->word == word) return;
        down_.erase(it);
    }
    if (word) down_.push_back({input, word, ++presses_});
}

void KeyHolds::tap(std::uint16_t word, pc::Machine& m) {
    stale_upto_ = presses_;
    settle(m);
    m.type_key(word);
}

void KeyHolds::settle(pc::Machine& m) {
    const Down* latest = nullptr;
    for (const Down& d : down_)
        if (d.order > stale_upto_ && (!latest || d.order > latest->order)) latest = &d;
    const std::uint64_t order = latest ? latest->order : 0;
    if (order == held_order_) return;
    held_order_ = order;
    held_word_ = latest ? latest->word : 0;
    m.hold_key(held_word_);
}

void hold_pad(KeyHolds& holds, int pad, PadWords w, pc::Machine& m) {
    if (!m.aiming()) w = {};
    holds.set(input_of(pad, 0), w.direction);
    holds.set(input_of(pad, 1), w.fire);
    holds.set(input_of(pad, 2), w.bomb);
    for (int i = 0; i < pad_buttons; ++i) holds.set(input_of(pad, 3 + i), w.bound[i]);
    if (w.pause) holds.tap(letter_word(0x19), m);  // p
}

void release_pad(KeyHolds& holds, int pad) {
    for (int k = 0; k < pad_inputs; ++k) holds.set(input_of(pad, k), 0);
}

}  // namespace host
