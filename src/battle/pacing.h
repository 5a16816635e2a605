// Frame pacing: one frame per BIOS clock tick, fading the warhead trails
// with the time a frame leaves spare.
#pragma once

#include <cstdint>

namespace bk {

// The sweep's position and the tick of its last return: kept for the whole
// run, never reset.
struct Sweep {
    std::int16_t x = 0, y = 0;
    std::int32_t oldtime = 0;
    bool started = false;
};
extern Sweep sweep;

void zambonie();

}  // namespace bk
