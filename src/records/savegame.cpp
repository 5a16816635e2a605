#include "records/savegame.h"

#include <cstddef>
#include <initializer_list>

#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

namespace {

constexpr const char* save_name = "BUDKEEPS.SAV";
constexpr std::size_t image_bytes = 35;

// The file is the record as the 16-bit DOS compiler laid it out: packed,
// little-endian. Field by field, so that this machine's own layout and byte
// order never reach the disk.
struct Image {
    std::uint8_t b[image_bytes];
    std::size_t at = 0;
    void put(std::uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) b[at++] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    std::uint32_t get(int bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v |= static_cast<std::uint32_t>(b[at++]) << (8 * i);
        return v;
    }
};

void encode(const items& r, Image& im) {
    for (std::uint16_t v : {r.gunsize, r.ammo, r.sammo, r.hydros, r.seeds, r.clones}) im.put(v, 2);
    im.put(r.money, 4);
    im.put(r.ozs, 4);
    im.put(r.level, 1);
    im.put(r.shield, 1);
    for (std::uint8_t c : r.crops) im.put(c, 1);
    im.put(static_cast<std::uint32_t>(r.market), 4);
    im.put(r.s, 4);
}

void decode(Image& im, items& r) {
    for (std::uint16_t* f : {&r.gunsize, &r.ammo, &r.sammo, &r.hydros, &r.seeds, &r.clones})
        *f = static_cast<std::uint16_t>(im.get(2));
    r.money = im.get(4);
    r.ozs = im.get(4);
    r.level = static_cast<std::uint8_t>(im.get(1));
    r.shield = static_cast<std::uint8_t>(im.get(1));
    for (std::uint8_t& c : r.crops) c = static_cast<std::uint8_t>(im.get(1));
    r.market = static_cast<std::int32_t>(im.get(4));
    r.s = im.get(4);
}

}  // namespace

void savegame(items your) {
    centertext(10, "Save Game (Y/N)?");
    int key;
    do key = tolower(readkey());
    while (key != 'y' && key != 'n');

    if (key == 'y') {
        FILE* f = fopen(save_name, "wb");
        if (!f) {
            dskerr();
        } else {
            Image im;
            encode(your, im);
            bool shown = false;
            if (fwrite(im.b, image_bytes, 1, f) < 1) {
                dskerr();
                shown = true;
            }
            // The close is where the new file replaces the old one; a
            // failure there is a save that did not happen.
            if (fclose(f) == EOF && !shown) dskerr();
        }
    }
    clearviewport();
}

std::uint8_t loadgame(items* your) {
    clearviewport();
    FILE* f = fopen(save_name, "rb");
    if (!f) return 1;
    Image im;
    const std::size_t got = fread(im.b, image_bytes, 1, f);
    fclose(f);
    if (got < 1) return 1;
    decode(im, *your);
    return 0;
}

void dskerr() {
    const int before = getcolor();
    clearviewport();
    setcolor(63);
    centertext(0, "Disk error. Check your disk. You may be out of space,");
    centertext(1, "or the copy protection (the little square in the corner");
    centertext(2, "of the diskette should be COVERING the hole) is on.");
    centertext(4, "Also the file Budkeep is trying to access may have");
    centertext(5, "been modified or non-existent (if your trying to load");
    centertext(6, "and there is no save game file available.)");
    centertext(8, "Press any key to skip this file access.");
    clrbuf();
    waitkey();
    setcolor(before);
    clearviewport();
}

}  // namespace bk
