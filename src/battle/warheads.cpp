#include "battle/warheads.h"

#include <cmath>

#include "battle/explosions.h"
#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

std::int16_t misd = 0;
std::uint8_t lev_9 = 0;

std::int16_t* newMB(std::int8_t numels) {
    auto* block = static_cast<std::int16_t*>(malloc(static_cast<std::size_t>(numels) * 2));
    if (!block) {
        nosound();
        closegraph();
        printf("Out of heap (memory).  Press any key to exit.");
        waitkey();
        exit(1);
    }
    return block;
}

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

namespace {

void score(items* your) {
    // The points are a 16-bit product added to the 32-bit score.
    your->s += static_cast<std::uint32_t>(static_cast<std::int16_t>(your->level * 50));
}

void warhead_pass(items* your, table expld, table mis, std::int16_t* boom, std::int16_t* baboom) {
    for (int i = 0; i < table_slots; ++i) {
        if (!mis[i]) continue;
        std::int16_t t = mis[i][0];
        if (mtrail(&mis[i][1], &mis[i][2], static_cast<std::int16_t>(t * maxx / 6 + 25))) {
            *baboom = 5;
            *boom = 40;
            std::int16_t size = static_cast<std::int16_t>(random(21) + 30);
            newboom(expld, mis[i][1], mis[i][2], size);
            free(mis[i]);
            mis[i] = nullptr;
            score(your);
        }
        if (mis[i] && mis[i][2] > maxy - 6) {
            if (your->crops[t]) *baboom = 20;
            your->crops[t] = 0;
            newboom(expld, mis[i][1], mis[i][2], 50);
            free(mis[i]);
            mis[i] = nullptr;
        }
    }
}

void explosion_pass(items* your, table expld, table mis, std::int16_t* boom, std::int16_t* baboom,
                    std::uint8_t* gonewlevel) {
    for (int i = 0; i < table_slots; ++i) {
        std::int16_t* e = expld[i];
        if (!e) continue;
        *gonewlevel = 0;
        std::int16_t r = plod(e[0], e[3]);
        if (e[0] > e[3] / 2) {
            // Shrinking: black out last frame's larger disc first.
            setfillstyle(EMPTY_FILL, 0);
            fillellipse(e[1], e[2], r + 1, r + 1);
        }
        setfillstyle(SOLID_FILL, colors[random(14)]);
        fillellipse(e[1], e[2], r, r);

        // Caught when the distance to the head is at most the radius. In
        // integers this is exactly the square-root comparison, and cheap
        // enough for full tables.
        const std::int32_t reach = std::int32_t{r} * r;
        for (int j = 0; j < table_slots; ++j) {
            if (!mis[j]) continue;
            std::int32_t dx = static_cast<std::int16_t>(e[1] - mis[j][1]);
            std::int32_t dy = static_cast<std::int16_t>(e[2] - mis[j][2]);
            if (r < 0 || dx * dx + dy * dy > reach) continue;
            *baboom = 5;
            *boom = 40;
            std::int16_t size = static_cast<std::int16_t>(random(21) + 30);
            newboom(expld, mis[j][1], mis[j][2], size);
            free(mis[j]);
            mis[j] = nullptr;
            score(your);
        }

        std::int16_t age = e[0];
        e[0] = static_cast<std::int16_t>(e[0] + 1);
        if (age == e[3]) {
            putpixel(e[1], e[2], 0);
            free(e);
            expld[i] = nullptr;
        }
    }
}

}  // namespace

void maint(items* your, table expld, table mis, std::int16_t* boom, std::int16_t* baboom,
           std::uint8_t* gonewlevel) {
    --misd;
    if (misd < 1) {
        if (your->level == 9) {
            misd = lev_9 ? 2 : 1;
            lev_9 = !lev_9;
        } else {
            misd = static_cast<std::int16_t>(10 - your->level);
        }
        warhead_pass(your, expld, mis, boom, baboom);
    }
    setcolor(0);
    explosion_pass(your, expld, mis, boom, baboom, gonewlevel);
}

}  // namespace bk
