#include "battle/pacing.h"

#include "shell/display.h"
#include "shell/platform/dos.h"

namespace bk {

Sweep sweep;

void zambonie() {
    if (!sweep.started) {
        sweep.started = true;
        sweep.oldtime = static_cast<std::int32_t>(biostime(0, 0));
    }
    while (biostime(0, 0) == sweep.oldtime) {
        // Light red fades to red, red to black, each at an even chance per visit.
        if (getpixel(sweep.x, sweep.y) == 4 && random(2) == 0) putpixel(sweep.x, sweep.y, 0);
        if (getpixel(sweep.x, sweep.y) == 12 && random(2) == 0) putpixel(sweep.x, sweep.y, 4);
        if (++sweep.x >= lx) {
            sweep.x = 0;
            if (++sweep.y > maxy) sweep.y = 0;
        }
        // The visits that find no trail only pass time: the emulated PC
        // takes a run of them in one step, to the same moment.
        pc::sweep_quiet(sweep.x, sweep.y, lx, maxy + 1, sweep.oldtime, 4, 12);
    }
    sweep.oldtime = static_cast<std::int32_t>(biostime(0, 0));
}

}  // namespace bk
