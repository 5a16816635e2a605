// A host that plays the game from fuzz bytes: keys, held keys, mouse motion
// and pauses, each op at the moment the ops before it reached. When the ops
// run out, or the run has gone on for `limit_ns` of emulated time, the run
// ends as a closed window ends it (pc::Halt).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "shell/platform/machine.h"

namespace fuzzing {

class PlayHost : public pc::Host {
public:
    PlayHost(const std::uint8_t* ops, std::size_t size, std::uint64_t limit_ns)
        : p_(ops), end_(ops + size), limit_(limit_ns) {}

    void due(pc::Machine& m) override {
        look_up(m);
        // The last op's pause is over: the player has gone.
        if (p_ == end_ && next_ <= m.now_ns()) throw pc::Halt{0};
        deliver(m);
        schedule(m);
    }
    void key_wait(pc::Machine& m) override {
        while (!m.key_waiting()) {
            look_up(m);
            if (p_ == end_) throw pc::Halt{0};
            m.wait_until(next_);
            deliver(m);
            schedule(m);
        }
    }
    void speaker(std::uint64_t, std::uint16_t) override {}
    void console(std::string_view) override {}
    void warn(std::string_view) override {}

    // A key the game knows somewhere: the battle's, the shop's, the prompts'.
    static std::uint16_t key(unsigned i) {
        static const std::uint16_t keys[32] = {
            0x0231, 0x0332, 0x0433, 0x0534, 0x0635, 0x0736, 0x0837, 0x0938, 0x0A39,  // 1..9
            0x3062, 0x1970, 0x1071, 0x1579, 0x316E, 0x1C0D, 0x3920, 0x0E08,          // b p q y n enter space bs
            0x332C, 0x342E, 0x2267, 0x1E61, 0x186F, 0x2064, 0x2368, 0x2E63,          // , . g a o d h c
            0x1265, 0x1F73, 0x1675, 0x4800, 0x5000, 0x4B00, 0x4D00,                  // e s u up down left right
        };
        return keys[i & 31];
    }

private:
    void look_up(pc::Machine& m) {
        if (m.now_ns() >= limit_) throw pc::Halt{0};
    }
    void schedule(pc::Machine& m) {
        std::uint64_t t = p_ == end_ ? pc::never : next_;
        // Every tenth of a second at least, so that the limit is seen.
        t = std::min({t, m.now_ns() + 100'000'000, limit_});
        m.set_deadline(std::max(t, m.now_ns() + 1));
    }
    std::uint8_t byte() { return p_ == end_ ? 0 : *p_++; }
    void deliver(pc::Machine& m) {
        while (p_ != end_ && next_ <= m.now_ns()) {
            const unsigned b = byte(), op = b >> 5, arg = b & 31;
            switch (op) {
            case 0:
            case 1:
                m.type_key(key(arg));
                break;
            case 2:
                // A character with no scan code: '@', the capitals, [\]^_.
                m.type_key(static_cast<std::uint16_t>(0x40 + arg));
                break;
            case 3: {
                // 20 ms to 20 s: a frame, or a level's worth of warheads.
                const std::uint64_t ms = 20ULL * (arg + 1) * (arg + 1);
                next_ = m.now_ns() + ms * 1'000'000;
                break;
            }
            case 4: {
                const auto dx = static_cast<std::int8_t>(byte()), dy = static_cast<std::int8_t>(byte());
                m.mouse_motion(dx, dy);
                m.mouse_buttons(arg & 7);
                break;
            }
            case 5:
                m.hold_key(key(arg));
                break;
            case 6:
                m.hold_key(0);
                break;
            default: {
                // Any BIOS word at all, the extended keys with it.
                const std::uint16_t hi = byte();
                m.type_key(static_cast<std::uint16_t>(hi << 8 | byte()));
                break;
            }
            }
        }
    }

    const std::uint8_t* p_;
    const std::uint8_t* end_;
    std::uint64_t limit_;
    std::uint64_t next_ = 0;
};

}  // namespace fuzzing
