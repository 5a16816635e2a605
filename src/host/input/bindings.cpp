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

struct DomName {
    std::string_view code, name;
};

constexpr DomName dom_names[] = {
    {"Space", "space"},          {"Enter", "return"},          {"Tab", "tab"},
    {"Backspace", "backspace"},  {"ArrowUp", "up"},            {"ArrowDown", "down"},
    {"ArrowLeft", "left"},       {"ArrowRight", "right"},      {"ShiftLeft", "left_shift"},
    {"ShiftRight", "right_shift"}, {"ControlLeft", "left_ctrl"}, {"ControlRight", "right_ctrl"},
    {"AltLeft", "left_alt"},     {"AltRight", "right_alt"},    {"Comma", "comma"},
    {"Period", "period"},        {"Slash", "slash"},           {"Semicolon", "semicolon"},
    {"NumpadDecimal", "kp_period"}, {"NumpadAdd", "kp_plus"},  {"NumpadSubtract", "kp_minus"},
};

constexpr std::string_view letters = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view digits = "0123456789";
constexpr std::array<std::string_view, 10> keypad = {"kp_0", "kp_1", "kp_2", "kp_3", "kp_4",
                                                     "kp_5", "kp_6", "kp_7", "kp_8", "kp_9"};

}  // namespace

std::string_view host_key_of_dom(std::string_view code) {
    if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z')
        return letters.substr(code[3] - 'A', 1);
    if (code.size() == 6 && code.substr(0, 5) == "Digit" && code[5] >= '0' && code[5] <= '9')
        return digits.substr(code[5] - '0', 1);
    if (code.size() == 7 && code.substr(0, 6) == "Numpad" && code[6] >= '0' && code[6] <= '9')
        return keypad[code[6] - '0'];
    for (const auto& d : dom_names)
        if (d.code == code) return d.name;
    return {};
}

bool known_host_key(std::string_view n) {
    if (n.starts_with("pad_")) return std::find(pad_button_names.begin(), pad_button_names.end(), n) != pad_button_names.end();
    if (n.size() == 1) return (n[0] >= 'a' && n[0] <= 'z') || (n[0] >= '0' && n[0] <= '9');
    if (n.size() == 4 && n.substr(0, 3) == "kp_") return n[3] >= '0' && n[3] <= '9';
    return std::find(named_keys.begin(), named_keys.end(), n) != named_keys.end();
}

std::optional<std::pair<std::string, std::string>> split_binding(std::string_view text) {
    std::vector<std::string> words;
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t b = text.find_first_not_of(" \t\r", i);
        if (b == std::string_view::npos) break;
        const std::size_t e = std::min(text.find_first_of(" \t\r", b), text.size());
        words.emplace_back(text.substr(b, e - b));
        i = e;
    }
    if (words.size() != 2) return std::nullopt;
    return std::make_pair(words[0], words[1]);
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
