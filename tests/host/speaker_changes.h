// The speaker's changes as a test writes them, and the samples the headless
// runner's --wav gives for them: up to each change, then the change.
#pragma once

#include <cstdint>
#include <vector>

#include "host/sound/speaker_synth.h"

namespace speaker_test {

struct Change {
    std::uint64_t t_ns;
    std::uint16_t divisor;
};

inline std::vector<std::int16_t> render_wav(const std::vector<Change>& changes, std::uint64_t end_ns,
                                            int rate, int volume = 100) {
    host::SpeakerSynth synth(rate);
    synth.set_volume(volume);
    std::vector<std::int16_t> out;
    for (const Change& c : changes) {
        synth.render_until(c.t_ns, out);
        synth.change(c.t_ns, c.divisor);
    }
    synth.render_until(end_ns, out);
    return out;
}

}  // namespace speaker_test
