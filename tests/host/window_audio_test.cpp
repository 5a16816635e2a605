#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "host/speaker_synth.h"

namespace {

using host::Playout;
using Samples = std::vector<std::int16_t>;

// The window's levels at 48 kHz: a 20 ms target, silence left out beyond
// 41 ms, kept for a second after a sound, 3 s held for a slow device.
constexpr Playout::Levels levels{960, 960 + 1024, 48000, 144000};
constexpr std::size_t feed = 192;    // 4 ms of the program's time per push
constexpr std::size_t period = 512;  // what the device takes at a time

// A sound: n samples, none of them zero.
Samples tone(std::size_t n, int seed) {
    Samples s(n);
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<std::int16_t>((i / 7 + seed) % 2 ? 3000 + seed : -3000);
    return s;
}

void append(Samples& to, const Samples& s) { to.insert(to.end(), s.begin(), s.end()); }

// The program's samples pushed 4 ms at a time, each once its 4 ms are over,
// while the device takes 512 at a time at the same rate, `phase` samples
// off; before sample `stall` it takes nothing and the sink plays silence.
// Returns what the sink played, sample n at time n.
Samples play(Playout& p, const Samples& in, std::size_t phase, std::size_t stall = 0) {
    Samples out(stall + phase, 0);
    std::size_t next_take = stall + phase;
    for (std::size_t at = 0; at < in.size() + 4 * levels.high + stall; at += feed) {
        const std::size_t t = at + feed;  // when the chunk [at, t) is pushed
        for (; next_take < t; next_take += period) {
            Samples b(period);
            p.pull(b.data(), b.size());
            append(out, b);
        }
        if (at < in.size()) {
            p.push(in.data() + at, std::min(feed, in.size() - at));
        } else {
            const Samples quiet(feed, 0);
            p.push(quiet.data(), quiet.size());
        }
    }
    return out;
}

std::size_t first_sound(const Samples& s, std::size_t from = 0) {
    while (from < s.size() && s[from] == 0) ++from;
    return from;
}

TEST(WindowAudio, KeepsTheTimeBetweenSoundsToTheSample) {
    // Whatever the device's phase against the feeds and however long the
    // pause between two sounds (up to the hold), the device plays the
    // program's samples unchanged, all at one delay near the target.
    for (std::size_t gap : {240u, 4800u, 24000u, 47000u}) {
        for (std::size_t phase : {0u, 100u, 300u, 511u}) {
            Samples in(1000, 0);
            append(in, tone(7000, 1));
            in.resize(in.size() + gap, 0);
            append(in, tone(5000, 2));
            Playout p(levels);
            const Samples out = play(p, in, phase);
            const std::size_t delay = first_sound(out) - first_sound(in);
            EXPECT_GE(delay, levels.target) << gap << " " << phase;
            EXPECT_LE(delay, levels.target + feed + period) << gap << " " << phase;
            ASSERT_GE(out.size(), in.size() + delay);
            for (std::size_t i = first_sound(in); i < in.size(); ++i)
                ASSERT_EQ(out[i + delay], in[i]) << "gap " << gap << ", phase " << phase << ", sample " << i;
        }
    }
}

TEST(WindowAudio, ASlowDeviceGetsTheWholeSoundAndCatchesUpInTheSilence) {
    // The device starts 1.5 s late, as PulseAudio's null sink may: the first
    // sound waits whole; the silence after it is shortened until the next
    // sound is back near the target.
    Samples in(1000, 0);
    const Samples first = tone(48000, 3), second = tone(4800, 4);
    append(in, first);
    in.resize(in.size() + 96000, 0);
    const std::size_t second_at = in.size();
    append(in, second);
    Playout p(levels);
    const Samples out = play(p, in, 0, 72000);

    const std::size_t start = first_sound(out);
    ASSERT_LT(start + first.size(), out.size());
    EXPECT_EQ(Samples(out.begin() + static_cast<long>(start), out.begin() + static_cast<long>(start + first.size())),
              first);
    EXPECT_GE(start, 72000u);  // it did wait
    const std::size_t again = first_sound(out, start + first.size());
    ASSERT_LT(again + second.size(), out.size());
    EXPECT_EQ(Samples(out.begin() + static_cast<long>(again), out.begin() + static_cast<long>(again + second.size())),
              second);
    EXPECT_LE(again - second_at, levels.high + feed + period);
}

TEST(WindowAudio, RunsEmptyAfterTheHoldAndStartsTheNextSoundAtTheTarget) {
    Playout p(levels);
    const Samples s = tone(2000, 5);
    p.push(s.data(), s.size());
    EXPECT_FALSE(p.idle());
    EXPECT_EQ(p.queued(), levels.target + s.size());

    Samples b(period);
    const Samples quiet(feed, 0);
    bool empty = false;
    for (std::size_t t = 0; t < levels.hold + 10 * levels.high && !empty; t += feed) {
        p.push(quiet.data(), quiet.size());
        p.pull(b.data(), feed);  // the device keeps pace
        empty = p.idle() && p.queued() == 0;
        if (t + feed < levels.hold) {
            ASSERT_GT(p.queued(), 0u) << "ran empty within the hold, at " << t;
        }
    }
    EXPECT_TRUE(empty);

    p.push(s.data(), s.size());
    EXPECT_EQ(p.queued(), levels.target + s.size());
}

TEST(WindowAudio, SilenceWhileTheProgramWaitsForAKeyIsNotQueued) {
    Playout p(levels);
    const Samples s = tone(600, 6);
    p.push(s.data(), s.size());
    const std::size_t before = p.queued();
    p.pass(48000 * 30);
    EXPECT_EQ(p.queued(), before);

    Samples b(before);
    p.pull(b.data(), b.size());
    EXPECT_TRUE(p.idle());
    // The answer to the key starts from rest, not half a minute on.
    p.push(s.data(), s.size());
    EXPECT_EQ(p.queued(), levels.target + s.size());
}

TEST(WindowAudio, ADeviceThatTakesNothingLosesOnlyTheOldest) {
    const Playout::Levels small{10, 20, 100, 1000};
    Playout p(small);
    Samples in = tone(2500, 7);
    for (std::size_t i = 0; i < in.size(); ++i) in[i] = static_cast<std::int16_t>(i + 1);
    for (std::size_t at = 0; at < in.size(); at += 300)
        p.push(in.data() + at, std::min<std::size_t>(300, in.size() - at));
    ASSERT_EQ(p.queued(), small.limit);
    Samples out(small.limit + 5, 7);
    p.pull(out.data(), out.size());
    EXPECT_EQ(Samples(out.begin(), out.begin() + static_cast<long>(small.limit)),
              Samples(in.end() - static_cast<long>(small.limit), in.end()));
    EXPECT_EQ(Samples(out.end() - 5, out.end()), Samples(5, 0));  // then silence
    EXPECT_EQ(p.queued(), 0u);
}

}  // namespace
