#include "levels/shop.h"

#include <cstdint>
#include <cstdio>

#include "battle/crops.h"
#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

namespace {

// 32-bit signed arithmetic as the 16-bit compiler did it: wrapping.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

void bell() { putch(7); }

void shopscreen(std::int16_t poz) {
    char str[100], str2[20];

    setcolor(20);
    ctext(static_cast<std::int16_t>(maxx - textwidth("Money:")), 102, "Money:");
    ctext(0, 102, "Ounces:");
    setcolor(57);
    ctext(10, 106, "GunPower:");
    ctext(static_cast<std::int16_t>(maxx / 4 + 10), 106, "Ammo:");
    ctext(static_cast<std::int16_t>(maxx / 2 + 10), 106, "Supa Bombs:");
    ctext(static_cast<std::int16_t>(lx + 10), 106, "Shield Level:");
    ctext(10, 104, "Hydro Level:");
    ctext(static_cast<std::int16_t>(maxx / 4 + 10), 104, "Clones:");
    ctext(static_cast<std::int16_t>(maxx / 2 + 10), 104, "Seeds:");
    setcolor(62);
    ctext(static_cast<std::int16_t>(lx + 10), 104, "Next Level:");

    setcolor(2);
    ctext(5, 0, "Welcome to Tavro's ye ole Hydroponics and Armory Shoppe.");
    ctext(5, 1, "Press the key to the left of the item to transact.");
    ctext(5, 4, "(G) Bigger Gun <Cost-$10,000>");
    ctext(5, 5, "(A) Ammo for Gun <Cost-$100>");
    ctext(5, 6, "(O) Super Bombs <Cost-$1,000>");
    ctext(5, 7, "(D) Shield Defence System <Cost-$50,000>");
    ctext(5, 9, "(H) Hydroponics and Supplies <Cost-$20,000>");
    ctext(5, 10, "(C) Clones <Cost-$2,000>");
    ctext(5, 11, "(E) Seeds (Only one good per level) <Cost-$100>");

    std::snprintf(str2, sizeof str2, "%d", static_cast<int>(poz));
    std::snprintf(str, sizeof str, "(S) Sell Pot <Current Price-$%s per OZ>    (U) Unload all", str2);
    ctext(5, 13, str);
    std::snprintf(str2, sizeof str2, "%d", poz + 25);
    std::snprintf(str, sizeof str, "(B) Buy Pot <Current Price-$%s per OZ>        da shit.", str2);
    ctext(5, 14, str);
    ctext(5, 16, "(Q) Quit... lets go grow some weed!!");
}

void shopvalues(const items* your) {
    char str2[20];
    std::snprintf(str2, sizeof str2, "%lu", static_cast<unsigned long>(your->money));
    ictext(static_cast<std::int16_t>(maxx - textwidth(str2)), 101, your->money);
    ictext(0, 101, your->ozs);
    ictext(10, 105, static_cast<std::uint16_t>(your->gunsize / 10 - 3));
    ictext(static_cast<std::int16_t>(maxx / 4 + 10), 105, your->ammo);
    ictext(static_cast<std::int16_t>(maxx / 2 + 10), 105, your->sammo);
    ictext(static_cast<std::int16_t>(lx + 10), 105, your->shield);
    ictext(10, 103, your->hydros);
    ictext(static_cast<std::int16_t>(maxx / 4 + 10), 103, your->clones);
    ictext(static_cast<std::int16_t>(maxx / 2 + 10), 103, your->seeds);
    ictext(static_cast<std::int16_t>(lx + 10), 103, your->level);
}

// Pays `cost` when the money covers it; the caller has checked the limit.
bool pay(items* your, std::uint32_t cost) {
    if (your->money < cost) return false;
    your->money -= cost;
    return true;
}

}  // namespace

std::int16_t dayprice(std::int32_t market) {
    const int d = random(3) + 2;
    const std::int32_t q = market / d;
    const std::int32_t r = random(100);
    std::int32_t poz = q + r + 200;  // |q| <= 2^30: no overflow
    if (poz < 100) poz = 100;
    if (poz > 500) poz = 500;
    return static_cast<std::int16_t>(poz);
}

void harvest(items* your) {
    const std::int16_t x = static_cast<std::int16_t>(maxx / 4);
    char str[100];

    setcolor(2);
    ctext(x, 4, "Harvest time!!");
    ctext(x, 8, "Total Ounces:");
    ictext(x, 9, your->ozs);

    for (std::int8_t i = 0; i < 5; ++i) {
        if (your->crops[i] == 0) continue;
        setcolor(58);
        std::snprintf(str, sizeof str, "Ounces yielded: Plant %d", i + 1);
        ctext(x, 6, str);

        std::int16_t plant_zs = 0;
        const int hydros = your->hydros;
        for (std::int16_t i2 = 1;; ++i2) {
            // The bound is a fresh 16-bit sum every step; a huge hydros level
            // wraps it negative, which ends the plant early, as on the PC.
            const int a = random(4);
            const int b = random(hydros);
            if (i2 >= static_cast<std::int16_t>(14 + a + b)) break;

            plant_zs = static_cast<std::int16_t>(plant_zs + random(hydros) + 1);
            ictext(static_cast<std::int16_t>(x + textwidth("Ounces yielded: ")), 7,
                   static_cast<std::uint32_t>(static_cast<std::int32_t>(plant_zs)));
            ictext(x, 9, your->ozs + static_cast<std::uint32_t>(static_cast<std::int32_t>(plant_zs)));
            sound(1000);
            delcrop(i);
            delay(20);
            nosound();
            crop(i);
            delay(50);
        }
        your->ozs += static_cast<std::uint32_t>(static_cast<std::int32_t>(plant_zs));
        dedede();
    }

    clrbuf();
    ctext(x, 17, "Press Any Key");
    waitkey();
    clearviewport();
}

void shop(items* your, std::int16_t poz) {
    const std::uint32_t sell = static_cast<std::uint32_t>(static_cast<std::int32_t>(poz));
    const std::uint32_t buy = static_cast<std::uint32_t>(poz + 25);

    shopscreen(poz);
    std::uint8_t i = 1;
    while (i) {
        shopvalues(your);
        bool done = false;
        switch (tolower(readkey())) {
        case 'g':
            if (your->gunsize < 80 && pay(your, 10000)) {
                your->gunsize = static_cast<std::uint16_t>(your->gunsize + 10);
                done = true;
            } else {
                bell();
            }
            break;
        case 'a':
            if (pay(your, 100)) {
                your->ammo = static_cast<std::uint16_t>(your->ammo + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 'o':
            if (pay(your, 1000)) {
                your->sammo = static_cast<std::uint16_t>(your->sammo + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 'd':
            if (your->shield < 2 && pay(your, 50000)) {
                your->shield = static_cast<std::uint8_t>(your->shield + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 'h':
            if (your->hydros < 5 && pay(your, 20000)) {
                your->hydros = static_cast<std::uint16_t>(your->hydros + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 'c':
            if (pay(your, 2000)) {
                your->clones = static_cast<std::uint16_t>(your->clones + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 'e':
            if (pay(your, 100)) {
                your->seeds = static_cast<std::uint16_t>(your->seeds + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 's':
            if (your->ozs != 0) {
                --your->ozs;
                your->market = wrap32(static_cast<std::int64_t>(your->market) - 1);
                your->money += sell;
                done = true;
            } else {
                bell();
            }
            break;
        case 'u':
            if (your->ozs != 0) {
                // As C's long arithmetic: the ounces are unsigned, so both wrap.
                your->market = wrap32(static_cast<std::int64_t>(your->market) - your->ozs);
                your->money += your->ozs * sell;
                your->ozs = 0;
                done = true;
            } else {
                bell();
            }
            break;
        case 'b':
            if (pay(your, buy)) {
                ++your->ozs;
                your->market = wrap32(static_cast<std::int64_t>(your->market) + 1);
                done = true;
            } else {
                bell();
            }
            break;
        case 'q':
            i = 0;
            break;
        default:
            break;
        }
        if (done) {
            sound(1000);
            delay(10);
            nosound();
            // The money is right-aligned: a shorter figure would leave old
            // digits on its left.
            setfillstyle(SOLID_FILL, 0);
            bar(0, maxy - textheight("0"), maxx, maxy);
        }
    }
}

void marketmove(items* your) {
    const int rise = random(50) + your->level * 10 + 25;
    your->market = wrap32(static_cast<std::int64_t>(your->market) + rise);
}

void planting(items* your) {
    for (std::int8_t i = 0; i < 5; ++i) {
        if (your->crops[i] != 0) continue;
        if (your->seeds != 0) {
            --your->seeds;
            setcolor(58);
            your->crops[i] = 1;
            ctext(static_cast<std::int16_t>(maxx / 3), 18, "Seed Planted!");
            plant(i);
        }
        break;  // one seed a visit, in the first empty plot only
    }
    for (std::int8_t i = 0; i < 5; ++i) {
        if (your->crops[i] == 0 && your->clones != 0) {
            --your->clones;
            setcolor(58);
            your->crops[i] = 1;
            ctext(static_cast<std::int16_t>(maxx / 3), 18, "Clone Planted!");
            plant(i);
        }
    }
    clearviewport();
}

void store(items* your) {
    const std::int16_t poz = dayprice(your->market);
    harvest(your);
    shop(your, poz);
    marketmove(your);
    clearviewport();
    planting(your);
}

}  // namespace bk
