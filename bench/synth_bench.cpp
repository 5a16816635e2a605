// How much faster than real time the speaker synth renders game-like sound.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "host/sound/speaker_synth.h"

int main() {
    constexpr std::uint64_t ms = 1000000;
    constexpr std::uint64_t minutes = 10;
    struct Mix {
        const char* name;
        int low_hz, high_hz, silent_percent;
    };
    const Mix mixes[] = {
        {"melody 200-2000 Hz, 30% silence", 200, 2000, 30},
        {"high beeps 5-15 kHz", 5000, 15000, 10},
        {"rumble 20-29 Hz", 20, 29, 0},
        {"silence", 0, 0, 100},
    };
    for (const Mix& m : mixes) {
        std::mt19937 rng(1);
        host::SpeakerSynth synth;
        std::vector<std::int16_t> out;
        out.reserve(48000 * 2);
        std::uint64_t produced = 0;
        const auto t0 = std::chrono::steady_clock::now();
        // A frame at a time, as the window does.
        for (std::uint64_t t = 0; t < minutes * 60000 * ms; t += 16 * ms) {
            if (rng() % 100 >= static_cast<unsigned>(m.silent_percent)) {
                const int hz = m.low_hz + static_cast<int>(rng() % static_cast<unsigned>(m.high_hz - m.low_hz + 1));
                synth.change(t + rng() % (16 * ms), static_cast<std::uint16_t>(1193180 / hz));
            } else {
                synth.change(t, 0);
            }
            synth.render_until(t + 16 * ms, out);
            produced += out.size();
            out.clear();
        }
        const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        std::printf("%-34s %8.0fx real time (%llu samples in %.3f s)\n", m.name,
                    minutes * 60.0 / secs, static_cast<unsigned long long>(produced), secs);
    }
}
