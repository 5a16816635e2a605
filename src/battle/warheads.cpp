#include "battle/warheads.h"

#include <cmath>

#include "shell/display.h"
#include "shell/platform/dos.h"

namespace bk {

char mtrail(std::int16_t* a, std::int16_t* b, std::int16_t idx) {
    char hit = 0;
    std::int16_t ty = static_cast<std::int16_t>(maxy - 4);
    float x = *a, y = *b, tx = idx, fty = ty;
    float c = static_cast<float>(std::sqrt(std::pow(static_cast<double>(x - tx), 2.0) +
                                           std::pow(static_cast<double>(y - fty), 2.0)));
    // Rounded half up: a 6-pixel step along the line, past the target when nearer.
    double nx = (static_cast<double>(tx) - x) * 6.0 / c + x + 0.5;
    double ny = (static_cast<double>(fty) - y) * 6.0 / c + y + 0.5;
    *a = static_cast<std::int16_t>(static_cast<int>(nx));
    *b = static_cast<std::int16_t>(static_cast<int>(ny));
    if (getpixel(*a, *b) == 3) hit = 1;
    setcolor(60);
    line(static_cast<int>(x), static_cast<int>(y), *a, *b);
    putpixel(*a, *b, 63);
    return hit;
}

}  // namespace bk
