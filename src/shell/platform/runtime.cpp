#include "shell/platform/runtime.h"

#include "shell/platform/console.h"
#include "shell/platform/machine.h"

namespace pc {

void srand(unsigned seed) { m().rand_state = seed & 0xFFFF; }

void randomize() {
    std::int64_t fixed = m().config().seed;
    srand(fixed >= 0 ? static_cast<unsigned>(fixed) : static_cast<unsigned>(time(nullptr)));
}

}  // namespace pc
