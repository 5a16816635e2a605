#include "battle/explosions.h"

#include "shell/platform/dos.h"

namespace bk {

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
