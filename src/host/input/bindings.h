// Host keys and controller buttons bound to PC keys while the program aims
// (Machine::aiming): a laptop with no keypad aims with letters. Elsewhere
// every key keeps its own meaning, since the same letters are the menus' keys
// and a high-score name's; a controller types nothing there anyway
// (input/pads.h). A recording holds the PC's keys, so it replays the same
// unbound.
//
// Host key names: a to z, 0 to 9, kp_0 to kp_9, space, return, tab,
// backspace, up, down, left, right, left_shift, right_shift, left_ctrl,
// right_ctrl, left_alt, right_alt, comma, period, slash, semicolon,
// kp_period, kp_plus, kp_minus; a controller's: pad_up, pad_down, pad_left,
// pad_right (its d-pad), pad_south, pad_west, pad_east, pad_start (Xbox A,
// X, B and Start; the left stick has none). PC key names are a key script's
// (replay/script.h key_word): kp5, 5, space...
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace host {

using BindingList = std::vector<std::pair<std::string, std::string>>;

// A controller's buttons, in the order input/pads.h numbers them.
inline constexpr std::array<std::string_view, 8> pad_button_names = {
    "pad_up", "pad_down", "pad_left", "pad_right", "pad_south", "pad_west", "pad_east", "pad_start",
};

bool known_host_key(std::string_view name);

// The host key name of the page's key, by its DOM code (KeyW, Numpad5,
// ShiftLeft): the same physical key as the window's, whatever the layout
// prints on it. Empty for a key that has none.
std::string_view host_key_of_dom(std::string_view code);

// A named set of bindings; nullopt for a name that names none.
std::optional<BindingList> binding_preset(std::string_view name);

// "HOSTKEY PCKEY", as a bind line and the page's list have it: two words,
// the names unchecked; nullopt for anything else.
std::optional<std::pair<std::string, std::string>> split_binding(std::string_view text);

class Bindings {
public:
    // Binds host to pc, over an earlier binding of host. False, with why,
    // when a name names no key.
    bool bind(const std::string& host, const std::string& pc, std::string& why);
    // The preset's bindings, then the list's over them.
    static std::optional<Bindings> make(const std::string& preset, const BindingList& list, std::string& why);

    // The BIOS word host key `name` holds instead of its own, or 0 for its own.
    std::uint16_t word(std::string_view name, bool aiming) const;
    bool empty() const { return map_.empty(); }

private:
    std::vector<std::pair<std::string, std::uint16_t>> map_;
};

}  // namespace host
