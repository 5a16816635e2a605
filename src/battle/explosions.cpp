#include "battle/explosions.h"

#include "shell/platform/dos.h"

namespace bk {

void newboom(table expld, std::int16_t x, std::int16_t y, std::int16_t size) {
    for (int i = 0; i < table_slots; ++i) {
        if (expld[i]) continue;
        std::int16_t* e = newMB(4);
        e[0] = 1;
        e[1] = x;
        e[2] = y;
        e[3] = size;
        expld[i] = e;
        return;
    }
}

std::int16_t plod(std::int16_t radius, std::int16_t size) {
    // radius comes in as the age: growing to size / 2, then shrinking.
    std::int16_t half = static_cast<std::int16_t>(size / 2);
    if (radius > half) return static_cast<std::int16_t>(size - radius);
    return radius;
}

void boomsound(std::int16_t* boom, std::int16_t* baboom) {
    if (*boom > 200) *boom = 200;
    if (*boom > 0)
        sound(static_cast<unsigned>(random(100) + 50));
    else
        *boom = 0;
    // One tone at a time: the rumble replaces the crackle.
    if (*baboom > 0)
        sound(static_cast<unsigned>(random(10) + 20));
    else
        *baboom = 0;
    --*boom;
    --*baboom;
    if (*boom < 1 && *baboom < 1) nosound();
}

}  // namespace bk
