#include "records/gameover.h"

#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

std::uint8_t gameover() {
    setcolor(0);
    for (std::int16_t r = 0; r < maxx / 2; ++r) {
        setfillstyle(SOLID_FILL, colors[random(14)]);
        fillellipse(maxx / 2, maxy / 2, r, r);
    }
    setcolor(60);
    centertext(11, "GAME OVER");
    nosound();
    clrbuf();
    waitkey();
    return 0;
}

}  // namespace bk
