#include "records/scorelist.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#include "records/savegame.h"
#include "shell/display.h"
#include "shell/keys.h"
#include "shell/platform/dos.h"

namespace bk {

namespace {

constexpr const char* list_name = "BUDKEEPS.LST";
constexpr int entries = 10;
constexpr std::size_t slot = 20;  // a name of at most 19 characters and its zero

void put32(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint32_t get32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// The name, key by key, echoed on row 5.
void entername(char (&yourname)[slot]) {
    std::size_t p = 0;
    for (;;) {
        const int key = readkey();
        if (key & extended_key) continue;  // no character to store
        yourname[p] = static_cast<char>(key);
        if (key == 13) {
            yourname[p] = 0;
            return;
        }
        if (key == 8) {
            if (p > 0) {
                yourname[p - 1] = 0;
                --p;
            } else {
                yourname[0] = 0;
            }
        } else if (p == slot - 1) {
            yourname[p] = 0;
        } else {
            yourname[p + 1] = 0;
            ++p;
        }
        centertext(5, "                          ");
        centertext(5, yourname);
    }
}

// The lines above the table, as a new entry left them: drawn again when a
// disk-error screen has cleared them.
void showentry(int yourank, const char* typed) {
    setcolor(63);
    if (yourank == 0) centertext(1, "NEW HIGH SCORE!!!");
    if (yourank < entries) {
        centertext(3, "You've made it onto the high score list!!");
        centertext(4, "Enter your name:");
        if (*typed) centertext(5, typed);
    }
}

void showtable(const char (&l_names)[entries][slot], const std::uint32_t (&l_score)[entries], int yourank) {
    char disp[24];
    setcolor(2);
    centertext(7, "The HIGH scores");
    for (int i = 0; i < entries; ++i) {
        const auto row = static_cast<std::int16_t>(10 + i);
        setcolor(colors[13 - i]);
        if (i == yourank) ctext(static_cast<std::int16_t>(maxx / 2), row, "<--THAT'S YOU!!");
        std::snprintf(disp, sizeof disp, "%d %s%.19s", i + 1, i == 9 ? "" : " ", l_names[i]);
        ctext(0, row, disp);
        std::snprintf(disp, sizeof disp, "%lu", static_cast<unsigned long>(l_score[i]));
        ctext(static_cast<std::int16_t>(maxx - textwidth(disp)), row, disp);
    }
}

}  // namespace

void scorelist(std::uint32_t score) {
    char l_names[entries][slot];
    std::uint32_t l_score[entries];
    std::int8_t yourank = 20;
    char yourname[slot] = {};
    // Only a new entry, or a list that was not there, is written back: a
    // list that cannot change needs no writable disk to be seen.
    bool changed = false;

    clearviewport();
    FILE* f = fopen(list_name, "rb");
    // A list that is there but cannot be read is not "no list": the default
    // one must not take its place.
    if (!f && errno_value() != ENOENT) {
        dskerr();
        return;
    }
    bool fresh = !f;
    if (f) {
        std::uint8_t scores[4 * entries];
        const bool whole = fread(l_names, sizeof l_names, 1, f) == 1 && fread(scores, sizeof scores, 1, f) == 1;
        if (!whole && feof(f)) {
            // Cut short (another program's crash, a copy broken off), it
            // would be a disk error for good: kept for the player to look
            // at, and a new list in its place.
            if (!keep_aside(f, sizeof l_names + sizeof scores, "a new list starts")) {
                dskerr();
                return;
            }
            fresh = true;
        } else {
            fclose(f);
            if (!whole) {
                dskerr();
                return;
            }
            for (int k = 0; k < entries; ++k) l_score[k] = get32(scores + 4 * k);
            // A damaged slot may lack its zero: its name is cut to the 19
            // characters a slot can hold, so nothing reads into the next slot.
            // Written back, a sound slot keeps every byte.
            for (auto& name : l_names)
                if (std::memchr(name, 0, slot) == nullptr) name[slot - 1] = 0;
        }
    }
    if (fresh) {
        changed = true;
        for (int k = 0; k < entries; ++k) {
            std::memset(l_names[k], 0, slot);
            std::strcpy(l_names[k], "Empty");
            l_score[k] = 0;
        }
    }

    if (score != 0) {
        yourank = 0;
        while (yourank < entries && l_score[yourank] > score) ++yourank;
        if (yourank == 0) {
            setcolor(63);
            centertext(1, "NEW HIGH SCORE!!!");
            delay(1000);
        }
        if (yourank < entries) {
            for (int k = entries - 2; k >= yourank; --k) {
                l_score[k + 1] = l_score[k];
                std::memcpy(l_names[k + 1], l_names[k], slot);
            }
            setcolor(63);
            centertext(3, "You've made it onto the high score list!!");
            centertext(4, "Enter your name:");
            entername(yourname);
            // The bytes after the zero are zeros (a backspace leaves its
            // code behind the name).
            std::strncpy(l_names[yourank], yourname, slot);
            if (yourname[0] == 0) std::strcpy(l_names[yourank], "Anonymous");
            l_score[yourank] = score;
            changed = true;
        }
    }

    showtable(l_names, l_score, yourank);

    if (changed) {
        bool written = false;
        f = fopen(list_name, "wb");
        if (f) {
            std::uint8_t scores[4 * entries];
            for (int k = 0; k < entries; ++k) put32(scores + 4 * k, l_score[k]);
            written = fwrite(l_names, sizeof l_names, 1, f) == 1;
            written = fwrite(scores, sizeof scores, 1, f) == 1 && written;
            // The close puts the new list in place; if that fails the old one stays.
            written = fclose(f) != EOF && written;
        }
        // One error screen for the whole write, and the table again after
        // it: the player gets to see the list either way.
        if (!written) {
            dskerr();
            showentry(yourank, yourname);
            showtable(l_names, l_score, yourank);
        }
    }
    waitkey();
}

}  // namespace bk
