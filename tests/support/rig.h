// A machine with a recording host, for tests that drive the emulated PC or
// the game's routines directly.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "shell/platform/machine.h"

namespace testing_support {

struct RecordingHost : pc::Host {
    std::vector<std::pair<std::uint64_t, std::uint16_t>> tones;  // (t_ns, divisor)
    std::deque<std::uint16_t> keys;  // typed one by one at each key wait
    std::string text;
    std::vector<std::string> warnings;  // Host::warn lines
    std::string stamp = "20270101-120000";  // the wall clock, as local_stamp gives it
    int due_calls = 0;

    void due(pc::Machine&) override { ++due_calls; }
    void key_wait(pc::Machine& m) override {
        if (keys.empty()) throw pc::Halt{99};
        m.type_key(keys.front());
        keys.pop_front();
    }
    void speaker(std::uint64_t t, std::uint16_t d) override { tones.emplace_back(t, d); }
    void console(std::string_view s) override { text += s; }
    void warn(std::string_view line) override { warnings.emplace_back(line); }
    std::string local_stamp() override { return stamp; }
};

struct Rig {
    explicit Rig(pc::Config cfg = {}) : m(cfg) {
        pc::set_machine(&m);
        m.attach(&host);
    }
    ~Rig() { pc::set_machine(nullptr); }
    pc::Machine m;
    RecordingHost host;
};

using Picture = std::vector<std::uint8_t>;

inline Picture picture(pc::Machine& m) {
    auto s = m.screen();
    return {s.pixels, s.pixels + s.width * s.height};
}

// A recording host that also keeps the picture on the screen at every key wait.
struct WatchingHost : RecordingHost {
    std::vector<Picture> at_wait;
    void key_wait(pc::Machine& m) override {
        at_wait.push_back(picture(m));
        RecordingHost::key_wait(m);
    }
};

// The palette index at (x, y) of the current screen.
inline int pixel(pc::Machine& m, int x, int y) {
    auto s = m.screen();
    return s.pixels[y * s.width + x];
}

}  // namespace testing_support
