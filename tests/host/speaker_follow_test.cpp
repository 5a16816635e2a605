#include "host/sound/speaker_follow.h"

#include "speaker_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

using host::SpeakerFollower;

constexpr int kRate = 48000;
constexpr int kLatencyMs = 30;
constexpr std::size_t kQuantum = 128;  // an AudioWorklet's render quantum
constexpr std::uint64_t kMs = 1'000'000;

using speaker_test::Change;

// The headless runner's --wav.
std::vector<std::int16_t> headless(const std::vector<Change>& changes, std::uint64_t end_ns) {
    return speaker_test::render_wav(changes, end_ns, kRate);
}

// Tones, a burst of toggles, a long low tone and two beeps, with silences between.
std::vector<Change> tune() {
    std::vector<Change> c = {{200 * kMs, 1193}, {260 * kMs, 2000}, {330 * kMs, 900}, {500 * kMs, 0}};
    for (int i = 0; i < 40; ++i) c.push_back({800 * kMs + i * 2'500'000ULL + 17, static_cast<std::uint16_t>(i % 2 ? 0 : 700)});
    c.push_back({1200 * kMs, 9000});
    c.push_back({2600 * kMs, 0});
    c.push_back({3500 * kMs, 1500});
    c.push_back({3520 * kMs, 0});
    c.push_back({3550 * kMs + 333, 1400});
    c.push_back({3580 * kMs, 0});
    return c;
}

struct Timeline {
    std::uint64_t wake_ns = 16'666'667;  // the program posts once a wake, as it paces
    // The device pulls nothing meanwhile (a context asleep, a stalled audio thread).
    std::uint64_t deaf_from = 0, deaf_to = 0;
    // The program posts nothing meanwhile (its thread busy), then all at once.
    std::uint64_t busy_from = 0, busy_to = 0;
    // How far ahead of the wall clock the program runs.
    std::uint64_t ahead_ns = 0;
};

struct Followed {
    std::vector<std::pair<std::uint64_t, std::vector<std::int16_t>>> worked;  // contiguous runs
    std::uint64_t starved_after_start = 0, dropped = 0;
    std::uint64_t end_sample = 0;
};

// The program's thread and the device's, on one wall clock that the
// program's emulated time keeps to: each quantum the device pulls what
// the posts so far allow.
Followed follow(const std::vector<Change>& changes, std::uint64_t end_ns, const Timeline& tl) {
    SpeakerFollower f(kRate, kLatencyMs);
    Followed got;
    std::size_t next = 0;
    std::uint64_t next_wake = 0, starved_at_start = 0;
    bool started = false;
    for (std::uint64_t q = 0;; ++q) {
        const std::uint64_t wall = q * kQuantum * 1'000'000'000ULL / kRate;
        if (wall >= end_ns) break;
        while (next_wake <= wall) {
            if (!(next_wake >= tl.busy_from && next_wake < tl.busy_to)) {
                const std::uint64_t h = next_wake + tl.ahead_ns;
                for (; next < changes.size() && changes[next].t_ns <= h; ++next)
                    f.change(changes[next].t_ns, changes[next].divisor);
                f.horizon(h);
                f.moment(wall);
            }
            next_wake += tl.wake_ns;
        }
        if (wall >= tl.deaf_from && wall < tl.deaf_to) continue;
        const std::int16_t* out = f.play(kQuantum);
        const std::vector<std::int16_t>& w = f.worked();
        // What was played is the last of what was worked out, then zeros.
        const std::size_t played = std::min(w.size(), kQuantum);
        for (std::size_t i = 0; i < played; ++i) EXPECT_EQ(out[i], w[w.size() - played + i]) << "quantum " << q;
        for (std::size_t i = played; i < kQuantum; ++i) EXPECT_EQ(out[i], 0) << "quantum " << q;
        if (!started && !w.empty()) {
            started = true;
            starved_at_start = f.starved();
        }
        if (w.empty()) continue;
        if (!got.worked.empty() && got.worked.back().first + got.worked.back().second.size() == f.worked_from())
            got.worked.back().second.insert(got.worked.back().second.end(), w.begin(), w.end());
        else
            got.worked.push_back({f.worked_from(), w});
        got.end_sample = f.worked_from() + w.size();
    }
    got.starved_after_start = f.starved() - starved_at_start;
    got.dropped = f.dropped();
    return got;
}

// Whatever the two threads' timing, every sample worked out is the
// headless runner's at the same place, and no sound is left out.
TEST(SpeakerFollower, WorksOutTheHeadlessSamplesWhateverTheTiming) {
    struct Case {
        const char* name;
        Timeline tl;
        bool starves, drops;
    };
    const Case cases[] = {
        {"paced", {}, false, false},
        {"asleep in a silence, woken late by a beep", {16'666'667, 3000 * kMs, 3540 * kMs, 0, 0}, false, false},
        {"device stalled in a long tone", {16'666'667, 1500 * kMs, 1900 * kMs, 0, 0}, false, true},
        {"program busy in a long tone", {16'666'667, 0, 0, 1400 * kMs, 1550 * kMs}, true, false},
        {"posts a quarter second apart", {250 * kMs, 0, 0, 0, 0}, true, false},
        {"runs 100 ms ahead, posts 50 ms apart", {50 * kMs, 0, 0, 0, 0, 100 * kMs}, false, false},
    };
    const std::vector<Change> changes = tune();
    const std::uint64_t end_ns = 4000 * kMs;
    const std::vector<std::int16_t> want = headless(changes, end_ns);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Followed got = follow(changes, end_ns, c.tl);
        std::vector<bool> covered(want.size(), false);
        for (const auto& [first, samples] : got.worked) {
            ASSERT_LE(first + samples.size(), want.size());
            for (std::size_t i = 0; i < samples.size(); ++i) {
                ASSERT_EQ(samples[i], want[first + i]) << "sample " << first + i;
                covered[first + i] = true;
            }
        }
        std::size_t sounding = 0, missed = 0;
        for (std::size_t n = 0; n < got.end_sample; ++n)
            if (want[n] != 0) ++sounding, missed += !covered[n];
        EXPECT_GT(sounding, static_cast<std::size_t>(kRate));
        EXPECT_EQ(missed, 0u);
        // Up to the last beep's tail, a latency behind the end.
        EXPECT_GT(got.end_sample, 3700 * kRate / 1000);
        EXPECT_EQ(got.starved_after_start > 0, c.starves) << got.starved_after_start;
        EXPECT_EQ(got.dropped > 0, c.drops) << got.dropped;
    }
}

// Paced, the sound plays a latency behind the program, give or take a
// wake; silence between sounds is skipped, not worked out.
TEST(SpeakerFollower, PlaysALatencyBehindAndSkipsSilence) {
    SpeakerFollower f(kRate, kLatencyMs);
    const std::uint64_t at = 1000 * kMs;
    f.horizon(at);
    f.play(kQuantum);
    EXPECT_EQ(f.worked_from(), (at / kMs - kLatencyMs) * kRate / 1000);
    EXPECT_EQ(f.worked().size(), kQuantum);
    f.change(at + 5 * kMs, 1000);
    f.horizon(at + 2000 * kMs);
    // Two seconds late: the skip stops at the tone, and the tone catches
    // up, worked out but not played, to a latency behind.
    f.play(kQuantum);
    EXPECT_EQ(f.worked_from(), (at / kMs + 5) * kRate / 1000);
    EXPECT_EQ(f.worked_from() + f.worked().size(), (at / kMs + 2000 - kLatencyMs) * kRate / 1000 + kQuantum);
    EXPECT_GT(f.dropped(), 0u);
    EXPECT_FALSE(f.silent());
}

// However the silence before went (the program's moments a frame apart,
// the device's quanta smaller), a sound starts a latency behind the
// program's moment, give or take a quantum and a frame.
TEST(SpeakerFollower, ASoundStartsALatencyBehind) {
    constexpr std::uint64_t frame_ns = 16'666'667;
    for (const std::uint64_t at : {std::uint64_t{777'777'777}, std::uint64_t{790'000'000}, std::uint64_t{801'234'567}}) {
        SCOPED_TRACE(at);
        SpeakerFollower f(kRate, kLatencyMs);
        std::uint64_t next_wake = 0, h = 0;
        bool posted = false, reached = false;
        for (std::uint64_t q = 0; q < 600 && !reached; ++q) {
            const std::uint64_t wall = q * kQuantum * 1'000'000'000ULL / kRate;
            for (; next_wake <= wall; next_wake += frame_ns) {
                if (!posted && next_wake >= at) {
                    f.change(at, 1193);
                    posted = true;
                }
                f.horizon(h = next_wake);
            }
            f.play(kQuantum);
            const std::uint64_t c = at * kRate / 1'000'000'000;
            if (f.worked_from() + f.worked().size() <= c) continue;
            reached = true;
            const std::uint64_t lag = h * kRate / 1'000'000'000 - c;
            EXPECT_GE(lag, kLatencyMs * kRate / 1000 - kQuantum);
            EXPECT_LE(lag, kLatencyMs * kRate / 1000 + kQuantum + frame_ns * kRate / 1'000'000'000);
        }
        EXPECT_TRUE(reached);
    }
}

// Run dry, it plays zeros without moving on, and once the program is a
// latency ahead again, goes on from where it stopped.
TEST(SpeakerFollower, RunDryWaitsForALatencyThenGoesOn) {
    SpeakerFollower f(kRate, kLatencyMs);
    f.change(0, 1193);
    f.horizon(kLatencyMs * kMs);
    std::uint64_t pos = 0;
    for (int i = 0; i < 11; ++i) {  // 1408 of the 1440 samples
        f.play(kQuantum);
        pos += f.worked().size();
    }
    EXPECT_EQ(pos, 11 * kQuantum);
    const std::int16_t* out = f.play(kQuantum);
    EXPECT_EQ(f.worked().size(), 32u);
    EXPECT_TRUE(std::all_of(out + 32, out + kQuantum, [](std::int16_t s) { return s == 0; }));
    f.horizon(40 * kMs);  // not a latency past where it stopped
    f.play(kQuantum);
    EXPECT_TRUE(f.worked().empty());
    f.horizon(1440 * 1'000'000'000ULL / kRate + kLatencyMs * kMs);
    f.play(kQuantum);
    EXPECT_EQ(f.worked_from(), 1440u);
    EXPECT_EQ(f.worked().size(), kQuantum);
}

// A tone left on into a key wait: the program posts nothing more until the
// key, but its time follows the wall clock's meanwhile, and the tone plays
// on through the wait, the headless runner's samples, never run dry.
TEST(SpeakerFollower, AToneLeftOnIntoAKeyWaitPlaysOnThroughIt) {
    for (const bool idle : {false, true}) {
        SpeakerFollower f(kRate, kLatencyMs);
        f.change(100 * kMs, 1193);
        f.horizon(120 * kMs);
        f.moment(120 * kMs);
        f.idle(idle);
        const std::vector<std::int16_t> want = headless({{100 * kMs, 1193}}, 800 * kMs);
        std::uint64_t end = 0;
        const std::size_t quanta = 600 * kRate / 1000 / kQuantum;  // 0.6 s of the wait
        for (std::size_t q = 0; q < quanta; ++q) {
            f.play(kQuantum);
            const std::vector<std::int16_t>& w = f.worked();
            if (w.empty()) continue;
            ASSERT_LE(f.worked_from() + w.size(), want.size());
            EXPECT_TRUE(std::equal(w.begin(), w.end(), want.begin() + static_cast<std::ptrdiff_t>(f.worked_from())));
            end = f.worked_from() + w.size();
        }
        if (!idle) {
            // Without being told, it may not play past what the program has run.
            EXPECT_LE(end, 120u * kRate / 1000);
            continue;
        }
        EXPECT_EQ(f.starved(), 0u);
        // Up to a latency behind the wall clock's moment, 0.72 s.
        EXPECT_GE(end, (720 - kLatencyMs - 5) * kRate / 1000);
    }
}

// A resume's take-over: the sound starts afresh there, as a synth that was
// silent until then, whatever it was playing.
TEST(SpeakerFollower, ResetStartsAfreshAtTheSpeakerAsItIs) {
    const std::uint64_t t = 5000 * kMs + 123;
    const std::vector<std::int16_t> want = headless({{t, 1500}, {t + 100 * kMs, 3000}, {t + 180 * kMs, 0}}, t + 400 * kMs);
    SpeakerFollower f(kRate, kLatencyMs);
    f.change(100 * kMs, 900);  // a tone the replay left on, never heard
    f.horizon(4000 * kMs);
    f.play(kQuantum);
    f.reset(t, 1500);
    f.change(t + 100 * kMs, 3000);
    f.change(t + 180 * kMs, 0);
    f.horizon(t + 400 * kMs);
    std::vector<std::int16_t> got;
    std::uint64_t first = 0;
    for (int i = 0; i < 200 && (got.empty() || first + got.size() < want.size()); ++i) {
        f.play(kQuantum);
        if (got.empty()) first = f.worked_from();
        got.insert(got.end(), f.worked().begin(), f.worked().end());
    }
    ASSERT_GE(first, (t / kMs - kLatencyMs) * kRate / 1000);
    ASSERT_GT(got.size(), 10000u);
    for (std::size_t i = 0; i < got.size() && first + i < want.size(); ++i)
        ASSERT_EQ(got[i], want[first + i]) << "sample " << first + i;
}

}  // namespace
