#include "shell/platform/runtime.h"

#include "shell/platform/console.h"
#include "shell/platform/machine.h"

namespace pc {

void srand(unsigned seed) { m().rand_state = seed & 0xFFFF; }

int rand() {
    Machine& mc = m();
    mc.charge(mc.costs().rand);
    mc.rand_state = mc.rand_state * 22695477u + 1u;
    return static_cast<int>((mc.rand_state >> 16) & 0x7FFF);
}

int random(int n) {
    m().charge(m().costs().random_extra);
    // A signed 32-bit product and a truncating division, as the DOS macro did.
    return static_cast<int>(static_cast<std::int32_t>(rand()) * static_cast<std::int32_t>(n) / 32768);
}

void randomize() {
    std::int64_t fixed = m().config().seed;
    srand(fixed >= 0 ? static_cast<unsigned>(fixed) : static_cast<unsigned>(time(nullptr)));
}

}  // namespace pc
