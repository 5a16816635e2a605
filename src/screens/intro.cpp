#include "screens/intro.h"

#include <cstdint>

#include "battle/explosions.h"
#include "battle/warheads.h"
#include "shell/display.h"
#include "shell/platform/dos.h"

namespace bk {

void opening() {
    std::int16_t x1 = 0, y1 = 0, x2 = maxx, y2 = 0;

    // Two trails from the top corners; the pause shrinks as they close in.
    while (y1 < maxy / 2) {
        mtrail(&x1, &y1, maxx);
        mtrail(&x2, &y2, 0);
        delay(static_cast<unsigned>((x2 / x1) * 10));
    }

    // The burst: the spent trail coordinates drive the explosion sound.
    for (std::int16_t r = 0; r < maxy / 2; ++r) {
        setfillstyle(SOLID_FILL, colors[random(14)]);
        fillellipse(maxx / 2, maxy / 2, r, r);
        boomsound(&x1, &y2);
    }
    nosound();

    centertext(10, "Budkeep");
    centertext(11, author_notice);
}

}  // namespace bk
