#include "host/input/bindings.h"

#include <algorithm>
#include <array>

#include "host/replay/script.h"

namespace host {
namespace {

constexpr std::array<std::string_view, 21> named_keys = {
    "space",     "return",     "tab",       "backspace", "up",         "down",     "left",
    "right",     "left_shift", "right_shift", "left_ctrl", "right_ctrl", "left_alt", "right_alt",
    "comma",     "period",     "slash",     "semicolon", "kp_period",  "kp_plus",  "kp_minus",
};

}  // namespace

bool known_host_key(std::string_view n) {
    if (n.starts_with("pad_")) return std::find(pad_button_names.begin(), pad_button_names.end(), n) != pad_button_names.end();
    if (n.size() == 1) return (n[0] >= 'a' && n[0] <= 'z') || (n[0] >= '0' && n[0] <= '9');
    if (n.size() == 4 && n.substr(0, 3) == "kp_") return n[3] >= '0' && n[3] <= '9';
    return std::find(named_keys.begin(), named_keys.end(), n) != named_keys.end();
}

std::optional<BindingList> binding_preset(std::string_view name) {
    if (name == "laptop")
        return BindingList{{"space", "kp5"}, {"w", "kp8"}, {"a", "kp4"}, {"s", "kp2"}, {"d", "kp6"},
                           {"q", "kp7"},     {"e", "kp9"}, {"z", "kp1"}, {"c", "kp3"}};
    return std::nullopt;
}

bool Bindings::bind(const std::string& host, const std::string& pc, std::string& why) {
    if (!known_host_key(host)) {
        why = "'" + host + (host.starts_with("pad_") ? "' names no controller button" : "' names no host key");
        return false;
    }
    const auto w = key_word(pc);
    if (!w) {
        why = "'" + pc + "' names no PC key";
        return false;
    }
    for (auto& [h, word] : map_)
        if (h == host) {
            word = *w;
            return true;
        }
    map_.emplace_back(host, *w);
    return true;
}

std::optional<Bindings> Bindings::make(const std::string& preset, const BindingList& list, std::string& why) {
    Bindings b;
    if (!preset.empty()) {
        const auto p = binding_preset(preset);
        if (!p) {
            why = "no key preset '" + preset + "'";
            return std::nullopt;
        }
        for (const auto& [h, k] : *p)
            if (!b.bind(h, k, why)) return std::nullopt;
    }
    for (const auto& [h, k] : list)
        if (!b.bind(h, k, why)) return std::nullopt;
    return b;
}

std::uint16_t Bindings::word(std::string_view name, bool aiming) const {
    if (!aiming) return 0;
    for (const auto& [h, w] : map_)
        if (h == name) return w;
    return 0;
}

}  // namespace host
