/*
 * Drives the shop, harvest, planting and market code on a simulated machine and judges it by what
 * a player would notice: record fields, screen pixels and speaker tones. The fixture attaches a
 * host that types queued keys and calls test hooks at key waits and tone changes, so a test can
 * look at the screen in the middle of a call. Random results are checked by seeding the generator,
 * repeating the expected draws, then seeding it again before the real call, which makes the order
 * and number of draws part of what is tested. Several tests feed in extreme or damaged records to
 * pin down caps, wrap-around and clamping.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "battle/record.h"
#include "levels/shop.h"
#include "shell/display.h"
#include "shell/platform/console.h"
#include "shell/platform/graphics.h"
#include "shell/platform/runtime.h"
#include "support/rig.h"

using testing_support::pixel;
using testing_support::Rig;

namespace {

// Turns a pitch into the PC timer's divisor, dropping the fraction: 1000 Hz gives 1193, 750 gives
// 1590 and 666 gives 1791. Pitches below 19 Hz would not fit 16 bits.
constexpr std::uint16_t divisor(unsigned hz) { return static_cast<std::uint16_t>(1193180 / hz); }
// Differs from the divisors of 1000, 750 and 666 Hz, so a tone can be told apart by its divisor
// alone.
constexpr std::uint16_t bell_divisor = 1331;

// Lets a test look at the screen at each key wait and at each speaker change.
struct Watch : testing_support::RecordingHost {
    std::function<void(int)> at_wait;  // the wait's number, from 0, before its key is typed
    std::function<void(std::uint16_t)> at_tone;
    // Counts on for the whole test and is not reset between cases, so a hook that relies on the
    // number suits a test that makes one visit.
    int waits = 0;
    // The hook runs before the base class handles the wait, so it sees the screen as the player
    // would when asked for the key.
    void key_wait(pc::Machine& m) override {
        if (at_wait) at_wait(waits);
        ++waits;
        RecordingHost::key_wait(m);
    }
    // Here the base class goes first, the reverse of key_wait, so the tone has been passed on
    // before the hook looks at the screen.
    void speaker(std::uint64_t t, std::uint16_t d) override {
        RecordingHost::speaker(t, d);
        if (at_tone) at_tone(d);
    }
};

// Flattens a record into one line, so that a single string comparison covers these fields and a
// failure prints both records in full.
std::string show(const bk::items& r) {
    char buf[300];
    std::snprintf(buf, sizeof buf,
                  "gun %u ammo %u sammo %u hydros %u seeds %u clones %u money %u ozs %u level %u shield %u "
                  "crops %u%u%u%u%u market %d s %u",
                  r.gunsize, r.ammo, r.sammo, r.hydros, r.seeds, r.clones, r.money, r.ozs, r.level, r.shield,
                  r.crops[0], r.crops[1], r.crops[2], r.crops[3], r.crops[4], r.market, r.s);
    return buf;
}

struct Shop : ::testing::Test {
    Rig rig;
    Watch watch;
    // The watch is attached last, so drawing done during set-up does not reach its hooks or its
    // tone list.
    void SetUp() override {
        bk::instvga();
        pc::clearviewport();
        rig.m.attach(&watch);
    }
    // Appends to the queue, so repeated calls build one sequence. The cast keeps characters above
    // 127 from turning negative.
    void type(const std::string& keys) {
        for (char k : keys) watch.keys.push_back(static_cast<unsigned char>(k));
    }
    // Copies the frame, row after row, because later drawing would change the live screen under a
    // test that compares two moments.
    std::vector<std::uint8_t> snapshot() {
        auto s = rig.m.screen();
        return {s.pixels, s.pixels + s.width * s.height};
    }
    // Counts pixels of colour c in a rectangle whose four edges are all included.
    int count(int c, int x0, int y0, int x1, int y1) {
        auto s = rig.m.screen();
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) n += s.pixels[y * s.width + x] == c;
        return n;
    }
    // maxx and maxy are the last valid coordinates, not sizes, hence the + 1 when working out how
    // many pixels must be 0.
    bool blank() { return count(0, 0, 0, bk::maxx, bk::maxy) == (bk::maxx + 1) * (bk::maxy + 1); }
    // The speaker's confirmations and refusals, in order: c the 1000 Hz click, b the bell.
    std::string clicks_and_bells() const {
        std::string s;
        // Other divisors, such as 0 for silence or the notes of a jingle, add nothing to the
        // string.
        for (auto [t, d] : watch.tones) {
            if (d == divisor(1000)) s += 'c';
            if (d == bell_divisor) s += 'b';
        }
        return s;
    }
};

// The record fields the shop deals in; the rest keep their new-game values.
struct Wallet {
    // The defaults describe a player with no money and no ounces but a working gun, so a test
    // names just the fields it cares about.
    std::uint32_t money = 0;
    std::uint32_t ozs = 0;
    std::int32_t market = 0;
    std::uint16_t gunsize = 40;
    std::uint16_t ammo = 25;
    std::uint16_t sammo = 0;
    std::uint16_t hydros = 1;
    std::uint16_t seeds = 0;
    std::uint16_t clones = 0;
    std::uint8_t shield = 0;
};

// Starts from a new game, so fields the wallet lacks, such as the crops, hold real starting
// values. The level is set to 2, as on a first visit after level 1.
bk::items record(const Wallet& w) {
    bk::items r = bk::newgame();
    r.level = 2;
    r.money = w.money;
    r.ozs = w.ozs;
    r.market = w.market;
    r.gunsize = w.gunsize;
    r.ammo = w.ammo;
    r.sammo = w.sammo;
    r.hydros = w.hydros;
    r.seeds = w.seeds;
    r.clones = w.clones;
    r.shield = w.shield;
    return r;
}

}  // namespace

TEST_F(Shop, KeyTable) {
    // At the price 250: selling pays 250, buying costs 275.
    struct Case {
        const char* keys;  // then Q
        // A field left out takes the Wallet default on both sides; it does not mean "unchanged".
        // So {.money = 10000} followed by {.gunsize = 50} expects the money to be 0 afterwards.
        Wallet before, after;
        // One letter for each key that makes a sound, in order; keys the shop does not list stay
        // silent.
        const char* sounds;
    };
    // The rows pin the limits as well as the prices. Gun size grows by 10 and is refused at 80 or
    // more, shield stops at 2 and hydros at 5, while ammo has no cap and wraps from 65535 to 0.
    // Unloading 20000000 ounces at 250 earns 5000000000, which leaves 705032704 in 32 bits. The
    // market falls by one per ounce sold and rises by one per ounce bought, wrapping at both ends.
    std::vector<Case> cases = {
        {"g", {.money = 10000}, {.gunsize = 50}, "c"},
        {"G", {.money = 10001}, {.money = 1, .gunsize = 50}, "c"},
        {"g", {.money = 9999}, {.money = 9999}, "b"},
        {"g", {.money = 20000, .gunsize = 80}, {.money = 20000, .gunsize = 80}, "b"},
        {"g", {.money = 10000, .gunsize = 0}, {.gunsize = 10}, "c"},
        {"g", {.money = 10000, .gunsize = 65535}, {.money = 10000, .gunsize = 65535}, "b"},
        {"a", {.money = 100}, {.ammo = 26}, "c"},
        {"A", {.money = 250}, {.money = 150, .ammo = 26}, "c"},
        {"a", {.money = 99}, {.money = 99}, "b"},
        {"aa", {.money = 100, .ammo = 65535}, {.ammo = 0}, "cb"},
        {"o", {.money = 1000}, {.sammo = 1}, "c"},
        {"o", {.money = 999}, {.money = 999}, "b"},
        {"d", {.money = 50000}, {.shield = 1}, "c"},
        {"dd", {.money = 100000, .shield = 1}, {.money = 50000, .shield = 2}, "cb"},
        {"d", {.money = 49999}, {.money = 49999}, "b"},
        {"d", {.money = 50000, .shield = 255}, {.money = 50000, .shield = 255}, "b"},
        {"h", {.money = 20000}, {.hydros = 2}, "c"},
        {"h", {.money = 40000, .hydros = 5}, {.money = 40000, .hydros = 5}, "b"},
        {"h", {.money = 19999}, {.money = 19999}, "b"},
        {"h", {.money = 20000, .hydros = 0}, {.hydros = 1}, "c"},
        {"c", {.money = 2000}, {.clones = 1}, "c"},
        {"c", {.money = 1999}, {.money = 1999}, "b"},
        {"e", {.money = 100}, {.seeds = 1}, "c"},
        {"e", {.money = 99}, {.money = 99}, "b"},
        {"s", {.money = 7, .ozs = 3, .market = 5}, {.money = 257, .ozs = 2, .market = 4}, "c"},
        {"S", {.ozs = 1, .market = INT32_MIN}, {.money = 250, .market = INT32_MAX}, "c"},
        {"u", {.money = 5, .ozs = 4, .market = 10}, {.money = 1005, .market = 6}, "c"},
        {"us", {.ozs = 1}, {.money = 250, .market = -1}, "cb"},
        // 5e9 does not fit 32 bits; nor does the market's fall.
        {"u", {.ozs = 20000000, .market = INT32_MIN + 5}, {.money = 705032704, .market = INT32_MAX - 19999994}, "c"},
        {"b", {.money = 275}, {.ozs = 1, .market = 1}, "c"},
        {"B", {.money = 274}, {.money = 274}, "b"},
        {"b", {.money = 275, .ozs = UINT32_MAX, .market = INT32_MAX}, {.market = INT32_MIN}, "c"},
        {"bs", {.money = 300, .market = 9}, {.money = 275, .market = 9}, "cc"},
        {"x5 \r", {.money = 300, .ozs = 2}, {.money = 300, .ozs = 2}, ""},
    };
    // With nothing in hand every key but Q is refused.
    for (const char* k : {"g", "a", "o", "d", "h", "c", "e", "s", "u", "b"}) cases.push_back({k, {}, {}, "b"});

    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("keys ") + c.keys + " from " + show(record(c.before)));
        pc::clearviewport();
        watch.tones.clear();
        watch.keys.clear();
        // The added q ends the visit; without it the shop would go on asking for keys after the
        // case's own were used up.
        type(std::string(c.keys) + "q");
        bk::items your = record(c.before);
        bk::shop(&your, 250);
        EXPECT_EQ(show(your), show(record(c.after)));
        EXPECT_EQ(clicks_and_bells(), c.sounds);
        // An empty queue shows that the shop read on past refused and unlisted keys and did not
        // leave before the q.
        EXPECT_TRUE(watch.keys.empty());
        // A divisor of 0 means silence: no click or bell may be left sounding when the shop
        // returns.
        EXPECT_EQ(rig.m.speaker_divisor(), 0);
    }
}

// Plants white marks on the bottom line before each key and looks at the next wait which of them
// survived, which shows whether that key wiped the band.
TEST_F(Shop, PurchaseClicksAndWipesTheBottomLineRefusalOnlyRings) {
    const int th = pc::textheight("0");
    // Where no figure stands: inside the wiped band, and just above it.
    const struct { int x, y; bool wiped; } marks[] = {
        {300, bk::maxy - th, true}, {300, bk::maxy, true}, {200, bk::maxy - 10, true},
        {300, bk::maxy - th - 1, false},
    };
    std::vector<std::vector<bool>> lit;  // at each wait after the first, which marks are still there
    // The marks are checked first and then drawn again, so each check judges only the key typed
    // since the previous wait. At wait 0 no key has been typed yet, so there is nothing to check.
    watch.at_wait = [&](int n) {
        if (n > 0) {
            std::vector<bool> v;
            for (auto mk : marks) v.push_back(pixel(rig.m, mk.x, mk.y) == 15);
            lit.push_back(v);
        }
        for (auto mk : marks) pc::putpixel(mk.x, mk.y, 15);
    };
    type("aux");  // a purchase, a refusal (no ounces), an unlisted key
    type("q");
    bk::items your = record({.money = 1000});
    bk::shop(&your, 250);

    // The four keys a, u, x and q give four waits, and the first records nothing.
    ASSERT_EQ(lit.size(), 3u);
    for (std::size_t k = 0; k < std::size(marks); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(lit[0][k], !marks[k].wiped);  // after the purchase
        EXPECT_TRUE(lit[1][k]);                 // after the refusal
        EXPECT_TRUE(lit[2][k]);                 // after the unlisted key
    }
    // The money went from 1000 to 900 and stands flush right, with nothing
    // left of the old figure's first digit.
    const int w900 = pc::textwidth("900");
    // Compares colour 5 left of the new figure with colour 5 in columns 0 to 100, where the ounces
    // stand. Equal counts mean that nothing of that colour lies between them, which is where the
    // first digit of 1000 would remain.
    EXPECT_EQ(count(5, 0, bk::maxy - th, bk::maxx - w900 - 1, bk::maxy), count(5, 0, bk::maxy - th, 100, bk::maxy));
    EXPECT_GT(count(5, bk::maxx - w900, bk::maxy - th, bk::maxx, bk::maxy), 0);

    // A 10 ms click for the purchase; the bell for the refusal.
    const auto& t = watch.tones;
    // Click on, click off, bell on, bell off; the unlisted key x adds no entry.
    ASSERT_EQ(t.size(), 4u);
    EXPECT_EQ(t[0].second, divisor(1000));
    EXPECT_EQ(t[1].second, 0);
    // Times are in nanoseconds, so the click must last 10 ms with less than 0.1 ms to spare.
    EXPECT_GE(t[1].first - t[0].first, 10'000'000u);
    EXPECT_LT(t[1].first - t[0].first, 10'100'000u);
    EXPECT_EQ(t[2].second, bell_divisor);
    EXPECT_EQ(t[3].second, 0);
}

// Works out the price from the same two draws and compares it with dayprice for 2000 seeds per
// market value, then checks that the extremes reached are exactly the expected ones.
TEST_F(Shop, DayPrice) {
    // The divisor is 2, 3 or 4 and the random part 0 to 99. A market of 60 gives at least 60 / 4 +
    // 0 + 200 = 215 and at most 60 / 2 + 99 + 200 = 329. For -7, the quotients run from -3 to -1,
    // hence 197 to 298.
    const struct { std::int32_t market; int lo, hi; } cases[] = {
        {0, 200, 299},          // a new game's first visit
        {-7, 197, 298},         // the quotient truncates towards zero
        {60, 215, 329},
        {-400, 100, 199},       // clamped below, only some of the time
        {1000, 450, 500},       // clamped above, some of the time
        {-1000000, 100, 100},
        {INT32_MIN, 100, 100},
        {1000000, 500, 500},
        {INT32_MAX, 500, 500},
    };
    for (auto c : cases) {
        SCOPED_TRACE(c.market);
        // Both start outside the range of possible prices, so the first price replaces them.
        int lo = 1000, hi = -1000;
        for (unsigned seed = 0; seed < 2000; ++seed) {
            // Two draws, the divisor first.
            pc::srand(seed);
            // With draws of 0 to 32767, the integer division yields 0, 1 or 2 before the 2 is
            // added.
            const int d = pc::rand() * 3 / 32768 + 2;
            const int r = pc::rand() * 100 / 32768;
            // The generator's state after two draws. dayprice must leave the same state, or
            // whatever draws next would get different numbers.
            const std::uint32_t after = rig.m.rand_state;
            std::int64_t want = c.market / d + r + 200;
            want = want < 100 ? 100 : want > 500 ? 500 : want;

            pc::srand(seed);
            const int poz = bk::dayprice(c.market);
            // An assertion rather than an expectation, so a wrong formula stops at the first bad
            // seed instead of reporting thousands.
            ASSERT_EQ(poz, want) << seed;
            ASSERT_EQ(rig.m.rand_state, after) << seed;
            lo = std::min(lo, poz);
            hi = std::max(hi, poz);
        }
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

// Follows a harvest from outside: clicks count the steps, a 750 Hz note closes each plant, and
// pixels at the foot of the plots show the blinking. The ounces gained are then checked against
// the steps counted.
TEST_F(Shop, HarvestYields) {
    const struct {
        std::uint16_t hydros;
        std::uint8_t crops[5];
        // Upper bound on clicks for one plant: 16 with one hydro or none, 20 with five. The lower
        // bound is 13 throughout.
        int most_steps;
        int keycolor;  // of "Press Any Key"
    } cases[] = {
        {1, {0, 0, 1, 0, 0}, 16, 10},  // a new game
        {1, {1, 1, 1, 1, 1}, 16, 10},
        {5, {1, 0, 1, 1, 1}, 20, 10},
        {0, {0, 1, 0, 0, 1}, 16, 10},  // a damaged record: one ounce a step
        {1, {0, 0, 0, 0, 0}, 0, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hydros);
        // A flag other than 0 counts as a plant, so this is also the number of jingles to expect.
        int plots = 0;
        for (auto f : c.crops) plots += f != 0;
        int fewest = 1000, most = 0;
        for (unsigned seed = 0; seed < 40; ++seed) {
            SCOPED_TRACE(seed);
            // The battle screen the harvest draws over.
            pc::setfillstyle(pc::SOLID_FILL, 1);
            // Filling the whole screen with colour 1 makes the final blank check meaningful, and
            // lets the search for the prompt's colour skip both 0 and 1.
            pc::bar(0, 0, bk::maxx, bk::maxy);
            watch.tones.clear();
            watch.keys.clear();
            type(" ");
            int keycolor = -1;
            // Looks for the prompt in text row 17, between a quarter and half of the width. The
            // scan stops after the first pixel line holding another colour; if nothing is found,
            // keycolor stays -1 and the comparison fails.
            watch.at_wait = [&](int) {
                for (int y = 17 * 20; y < 18 * 20 && keycolor < 0; ++y)
                    for (int x = bk::maxx / 4; x < bk::maxx / 2; ++x)
                        if (int p = pixel(rig.m, x, y); p != 0 && p != 1) keycolor = p;
            };
            // Each click ends with its plant blinked out.
            int on = -1, blanks = 0;
            // A click arms the check and the silence that follows performs it, so tones from the
            // jingle are ignored. It looks for a blank among the planted plots, without asking
            // which plot is being harvested.
            watch.at_tone = [&](std::uint16_t d) {
                if (d == divisor(1000)) on = 0;
                if (d == 0 && on == 0) {
                    bool any_blank = false;
                    for (int p = 0; p < 5; ++p)
                        if (c.crops[p]) any_blank |= pixel(rig.m, p * bk::maxx / 6 + 25, bk::maxy - 10) == 0;
                    blanks += any_blank;
                    on = -1;
                }
            };
            // Seeding comes right before the call, so nothing drawn while preparing the case can
            // shift the harvest's numbers.
            pc::srand(seed);
            bk::items your = record({.ozs = 1000, .hydros = c.hydros});
            for (int p = 0; p < 5; ++p) your.crops[p] = c.crops[p];
            const bk::items before = your;
            bk::harvest(&your);

            // Steps per plant: the clicks before each jingle's 750 Hz note.
            std::vector<int> steps;
            int n = 0, total = 0;
            // Clicks add up until a 750 Hz note, which files them as one plant's steps and starts
            // again from 0.
            for (auto [t, d] : watch.tones) {
                if (d == divisor(1000)) ++n;
                if (d == divisor(750)) steps.push_back(n), total += n, n = 0;
            }
            // No click may follow the last plant's jingle.
            EXPECT_EQ(n, 0);
            ASSERT_EQ(static_cast<int>(steps.size()), plots);
            for (int s : steps) {
                EXPECT_GE(s, 13);
                EXPECT_LE(s, c.most_steps);
                fewest = std::min(fewest, s);
                most = std::max(most, s);
            }
            EXPECT_EQ(blanks, total);
            const std::uint32_t gain = your.ozs - before.ozs;
            // A step yields between one ounce and as many as there are hydros, with 0 treated as
            // 1. With one hydro both bounds below are equal, so the gain must match the number of
            // steps exactly.
            const int per_step = c.hydros > 1 ? c.hydros : 1;
            EXPECT_GE(gain, static_cast<std::uint32_t>(total));
            EXPECT_LE(gain, static_cast<std::uint32_t>(total * per_step));
            // Putting the ounces back lets one comparison show that no other printed field has
            // changed.
            your.ozs = before.ozs;
            EXPECT_EQ(show(your), show(before));  // the plants live on
            EXPECT_EQ(keycolor, c.keycolor);
            EXPECT_TRUE(blank());
        }
        if (c.hydros == 1 && plots > 0) {
            // Forty seeds must reach both ends of the range, so a harvest that always took the
            // same number of steps would fail here.
            EXPECT_EQ(fewest, 13);
            EXPECT_EQ(most, 16);
        }
    }
}

// Records each planting as it happens, by reading the message and the plot from the screen at the
// first chirp, and compares the sequence with the expected one.
TEST_F(Shop, PlantingOrder) {
    const struct {
        // At most one seed is planted per visit, in the first empty plot, and clones then fill the
        // remaining ones. With plots 1 and 3 empty, two seeds and one clone give S1 and C3 and
        // leave one seed.
        std::uint8_t crops[5];
        std::uint16_t seeds, clones;
        const char* planted;  // S or C and the plot, in order
        std::uint16_t seeds_left, clones_left;
        const char* crops_after;
    } cases[] = {
        {{1, 0, 1, 0, 1}, 2, 1, "S1C3", 1, 0, "11111"},
        {{1, 1, 1, 1, 1}, 3, 3, "", 3, 3, "11111"},
        {{0, 0, 1, 0, 0}, 5, 0, "S0", 4, 0, "10100"},
        {{0, 0, 1, 0, 0}, 0, 5, "C0C1C3C4", 0, 1, "11111"},
        {{0, 0, 0, 0, 0}, 1, 1, "S0C1", 0, 0, "11000"},
        {{0, 0, 0, 0, 0}, 0, 65535, "C0C1C2C3C4", 0, 65530, "11111"},
        {{1, 1, 0, 1, 1}, 0, 0, "", 0, 0, "11011"},
        {{0, 9, 0, 1, 1}, 1, 0, "S0", 0, 0, "19011"},  // any non-zero flag is a plant
    };
    // The two messages share a place; they differ in their lit pixels inside
    // the longer one's bar (the seed's, always first, leaves nothing there).
    const int x0 = bk::maxx / 3 - 5, x1 = bk::maxx / 3 + pc::textwidth("Clone Planted!") - 5;
    // The text is drawn with colour 58 but counted as pixel value 10, the low four bits of 58.
    auto message_pixels = [&] { return count(10, x0, 18 * 20 + 4, x1, 19 * 20 + 4); };
    pc::setcolor(58);
    bk::ctext(bk::maxx / 3, 18, "Seed Planted!");
    const int seed_px = message_pixels();
    // Without clearing, the second count would include what is left of the first message.
    pc::clearviewport();
    bk::ctext(bk::maxx / 3, 18, "Clone Planted!");
    const int clone_px = message_pixels();
    // If both messages lit the same number of pixels, the S and C below could not be told apart.
    ASSERT_NE(seed_px, clone_px);

    for (const auto& c : cases) {
        SCOPED_TRACE(c.planted);
        pc::clearviewport();
        std::string planted;
        int chirps = 0;
        watch.at_tone = [&](std::uint16_t d) {
            // A planting chirps ten times at 666 Hz. The counter advances only when the pitch
            // matches, because || stops early, so chirps 0, 10, 20 and so on mark the start of a
            // planting.
            if (d != divisor(666) || chirps++ % 10 != 0) return;
            // First chirp of a planting: the plant is up, the message is shown.
            const int px = message_pixels();
            // An unknown message becomes a question mark, so it shows up in the failed comparison
            // instead of being passed over.
            planted += px == seed_px ? 'S' : px == clone_px ? 'C' : '?';
            // A plot showing colour 10 adds its digit, so a second plant lit at the same moment
            // would add an extra digit and break the match.
            for (int p = 0; p < 5; ++p)
                if (pixel(rig.m, p * bk::maxx / 6 + 25, bk::maxy - 10) == 10) planted += static_cast<char>('0' + p);
        };
        bk::items your = record({.seeds = c.seeds, .clones = c.clones});
        for (int p = 0; p < 5; ++p) your.crops[p] = c.crops[p];
        bk::planting(&your);
        EXPECT_EQ(planted, c.planted);
        // A remainder would mean that a planting's chirps were cut short.
        EXPECT_EQ(chirps % 10, 0);
        std::string crops;
        for (auto f : your.crops) crops += static_cast<char>('0' + f);
        EXPECT_EQ(crops, c.crops_after);
        EXPECT_EQ(your.seeds, c.seeds_left);
        EXPECT_EQ(your.clones, c.clones_left);
        EXPECT_TRUE(blank());
    }
}

// The move is a draw of 0 to 49, plus ten per level, plus 25. At level 2 that is 45 to 94; at
// level 255 it is 2575 to 2624.
TEST_F(Shop, MarketMove) {
    const struct { std::uint8_t level; std::int32_t market; std::int64_t lo, hi; } cases[] = {
        {2, 0, 45, 94},
        {1, -1000, -1000 + 35, -1000 + 84},
        {255, 0, 2575, 2624},
        {0, INT32_MAX, INT32_MIN + 24, INT32_MIN + 73},  // wraps round
    };
    for (auto c : cases) {
        SCOPED_TRACE(static_cast<int>(c.level));
        std::int64_t lo = INT64_MAX, hi = INT64_MIN;
        for (unsigned seed = 0; seed < 500; ++seed) {
            pc::srand(seed);
            const int r = pc::rand() * 50 / 32768;
            // Taken after a single draw: marketmove must use one number and no more.
            const std::uint32_t after = rig.m.rand_state;
            pc::srand(seed);
            bk::items your = record({.market = c.market});
            your.level = c.level;
            bk::marketmove(&your);
            ASSERT_EQ(rig.m.rand_state, after);
            // The sum is formed in unsigned arithmetic, where wrapping is defined, then turned
            // back into a signed value. From INT32_MAX, a move of 25 lands on INT32_MIN + 24.
            ASSERT_EQ(your.market,
                      static_cast<std::int32_t>(static_cast<std::uint32_t>(c.market) + r + c.level * 10 + 25));
            lo = std::min<std::int64_t>(lo, your.market);
            hi = std::max<std::int64_t>(hi, your.market);
        }
        EXPECT_EQ(lo, c.lo);
        EXPECT_EQ(hi, c.hi);
    }
}

// A new game after level 1: harvest, the shop screen, one sale, the market move.
TEST_F(Shop, FirstVisit) {
    const unsigned seed = 11;
    pc::srand(seed);
    const int d = pc::rand() * 3 / 32768 + 2;
    // With a market of 0 the quotient is 0 whatever d is, but d's draw still has to come first.
    // Using the first two draws after seeding also requires store to fix the price before the
    // harvest draws anything.
    const int poz = 0 / d + pc::rand() * 100 / 32768 + 200;

    std::vector<std::uint8_t> shot;
    // Wait 0 is the harvest's prompt and wait 1 the shop's first, so the picture shows the full
    // shop before the sale.
    watch.at_wait = [&](int n) {
        if (n == 1) shot = snapshot();
    };
    type(" sq");
    pc::srand(seed);
    bk::items your = bk::newgame();
    your.level = 2;
    bk::store(&your);
    ASSERT_FALSE(shot.empty());
    EXPECT_TRUE(blank());

    // One ounce was sold, so it is added back to get the harvest of a single plant with one hydro:
    // 13 to 16.
    const std::uint32_t harvested = your.ozs + 1;
    EXPECT_GE(harvested, 13u);
    EXPECT_LE(harvested, 16u);
    EXPECT_EQ(your.money, static_cast<std::uint32_t>(poz));
    // The sale lowers the market from 0 to -1, and leaving at level 2 then adds 45 to 94.
    EXPECT_GE(your.market, -1 + 45);
    EXPECT_LE(your.market, -1 + 94);
    // The harvest's clicks, then the sale's: no bell.
    const std::string sounds = clicks_and_bells();
    EXPECT_EQ(sounds, std::string(sounds.size(), 'c'));

    // The screen as the shop's table has it, drawn afresh.
    pc::clearviewport();
    const int mx = bk::maxx, lx = bk::lx;
    char sell[100], buy[100], money[20];
    std::snprintf(sell, sizeof sell, "(S) Sell Pot <Current Price-$%d per OZ>    (U) Unload all", poz);
    std::snprintf(buy, sizeof buy, "(B) Buy Pot <Current Price-$%d per OZ>        da shit.", poz + 25);
    // Rows above 100 count upwards from the bottom of the screen: row 101 holds the lowest figures
    // and row 102 the labels over them. The lower rows are counted from the top.
    const struct { int row, x, color; const char* text; } lines[] = {
        {102, mx - pc::textwidth("Money:"), 20, "Money:"},
        {102, 0, 20, "Ounces:"},
        {106, 10, 57, "GunPower:"},
        {106, mx / 4 + 10, 57, "Ammo:"},
        {106, mx / 2 + 10, 57, "Supa Bombs:"},
        {106, lx + 10, 57, "Shield Level:"},
        {104, 10, 57, "Hydro Level:"},
        {104, mx / 4 + 10, 57, "Clones:"},
        {104, mx / 2 + 10, 57, "Seeds:"},
        {104, lx + 10, 62, "Next Level:"},
        {0, 5, 2, "Welcome to Tavro's ye ole Hydroponics and Armory Shoppe."},
        {1, 5, 2, "Press the key to the left of the item to transact."},
        {4, 5, 2, "(G) Bigger Gun <Cost-$10,000>"},
        {5, 5, 2, "(A) Ammo for Gun <Cost-$100>"},
        {6, 5, 2, "(O) Super Bombs <Cost-$1,000>"},
        {7, 5, 2, "(D) Shield Defence System <Cost-$50,000>"},
        {9, 5, 2, "(H) Hydroponics and Supplies <Cost-$20,000>"},
        {10, 5, 2, "(C) Clones <Cost-$2,000>"},
        {11, 5, 2, "(E) Seeds (Only one good per level) <Cost-$100>"},
        {13, 5, 2, sell},
        {14, 5, 2, buy},
        {16, 5, 2, "(Q) Quit... lets go grow some weed!!"},
    };
    for (auto l : lines) {
        pc::setcolor(l.color);
        bk::ctext(static_cast<std::int16_t>(l.x), static_cast<std::int16_t>(l.row), l.text);
    }
    std::snprintf(money, sizeof money, "%d", 0);
    // Figures stand one row below their labels, and they are the values before the sale, so the
    // money is still 0. Its x is derived from the width of the text "0" to set it flush right.
    const struct { int row, x; std::uint32_t value; } values[] = {
        {101, mx - pc::textwidth(money), 0}, {101, 0, harvested}, {105, 10, 1},         {105, mx / 4 + 10, 25},
        {105, mx / 2 + 10, 0},               {105, lx + 10, 0},   {103, 10, 1},         {103, mx / 4 + 10, 0},
        {103, mx / 2 + 10, 0},               {103, lx + 10, 2},
    };
    for (auto v : values) bk::ictext(static_cast<std::int16_t>(v.x), static_cast<std::int16_t>(v.row), v.value);
    const auto ref = snapshot();

    // Row by row, so that a failure names the row (20-pixel rows from the top).
    for (int row = 0; row < 24; ++row) {
        int diff = 0;
        // 640 is the screen's width, the same row length that snapshot used when copying.
        for (int y = row * 20; y < row * 20 + 20; ++y)
            for (int x = 0; x <= mx; ++x) diff += shot[y * 640 + x] != ref[y * 640 + x];
        EXPECT_EQ(diff, 0) << "pixel row " << row * 20;
    }
    // The colours that show: red, light blue, yellow labels; magenta figures; green list.
    auto has = [&](int c, int y0, int y1) {
        int n = 0;
        for (int y = y0; y <= y1; ++y)
            for (int x = 0; x <= mx; ++x) n += shot[y * 640 + x] == c;
        return n > 0;
    };
    EXPECT_TRUE(has(4, bk::maxy - 43, bk::maxy - 21));
    EXPECT_TRUE(has(9, bk::maxy - 123, bk::maxy - 61));
    EXPECT_TRUE(has(14, bk::maxy - 83, bk::maxy - 61));
    EXPECT_TRUE(has(5, bk::maxy - 20, bk::maxy));
    for (int row : {0, 1, 4, 5, 6, 7, 9, 10, 11, 13, 14, 16}) EXPECT_TRUE(has(2, row * 20, row * 20 + 19)) << row;
    // The first four pixel lines are left out because a text bar reaches that far into the row
    // below, as the bar measured in PlantingOrder does.
    for (int row : {2, 3, 8, 12, 15}) EXPECT_FALSE(has(2, row * 20 + 4, row * 20 + 19)) << row;
}

// Whatever a saved record held, a visit ends, stays in its arrays and
// leaves the screen cleared.
TEST_F(Shop, DamagedRecords) {
    // Each entry spoils an otherwise ordinary record, so a failure points to the one field or
    // group of fields named.
    const struct { const char* name; std::function<void(bk::items&)> damage; } cases[] = {
        {"gunsize 0", [](bk::items& r) { r.gunsize = 0; }},
        {"gunsize 65535", [](bk::items& r) { r.gunsize = 65535; }},
        {"hydros 0", [](bk::items& r) { r.hydros = 0; }},
        {"hydros 65535", [](bk::items& r) { r.hydros = 65535; }},
        {"hydros 32767", [](bk::items& r) { r.hydros = 32767; }},
        {"level 255, market top", [](bk::items& r) { r.level = 255; r.market = INT32_MAX; }},
        {"market bottom", [](bk::items& r) { r.market = INT32_MIN; }},
        {"all full", [](bk::items& r) {
             r.money = r.ozs = UINT32_MAX;
             r.ammo = r.sammo = r.seeds = r.clones = 65535;
             r.shield = 255;
             for (auto& f : r.crops) f = 255;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pc::clearviewport();
        watch.keys.clear();
        // The space answers the harvest's prompt. After it come all the shop's keys in both cases
        // and one unlisted key, so the damaged values pass through every transaction.
        type(" gaodhcesubGAODHCESUBx");
        type("q");
        pc::srand(5);
        bk::items your = record({.money = 200000, .ozs = 10});
        your.crops[0] = your.crops[4] = 1;
        // Applied last, so the damage overrides the ordinary values set just before.
        c.damage(your);
        bk::store(&your);
        EXPECT_TRUE(watch.keys.empty());
        EXPECT_TRUE(blank());
        // A full round of purchases costs 83200 plus at most 525 for an ounce, so 200000 pays for
        // seeds and clones in both rounds. The seed then fills plot 1 and a clone plot 3, while 0,
        // 2 and 4 were planted already.
        for (auto f : your.crops) EXPECT_NE(f, 0);
    }
}

// The market moves with the draw right after the shop, before any planting
// draws; then a seed and a clone go in.
TEST_F(Shop, LeavingMovesTheMarketThenPlants) {
    std::uint32_t at_shop = 0;
    // The state is saved at the shop's first wait, after the price and harvest draws, so the next
    // draw belongs to whatever runs once the player leaves.
    watch.at_wait = [&](int n) {
        if (n == 1) at_shop = rig.m.rand_state;  // the shop draws nothing
    };
    type(" q");
    pc::srand(3);
    bk::items your = record({.market = 100, .seeds = 1, .clones = 1});
    your.level = 3;
    your.crops[0] = your.crops[1] = 0;
    bk::store(&your);

    // Winding the generator back makes the test's own draw repeat the one the market got. Had
    // planting drawn first, the market would not match.
    rig.m.rand_state = at_shop;
    EXPECT_EQ(your.market, 100 + pc::rand() * 50 / 32768 + 3 * 10 + 25);
    // Plots 0 and 1 were emptied above: the seed takes the first and the clone the second, which
    // uses up both.
    EXPECT_EQ(your.crops[0], 1);
    EXPECT_EQ(your.crops[1], 1);
    EXPECT_EQ(your.seeds + your.clones, 0);
    EXPECT_TRUE(blank());
}
