#include "host/sound/speaker_stream.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

namespace {

using host::SpeakerStream;

constexpr int rate = 48000;
constexpr std::size_t period = 512;  // what the device takes at a time
constexpr std::int64_t ms = 1'000'000;
constexpr std::int64_t period_ns = static_cast<std::int64_t>(period) * 1'000'000'000 / rate;
constexpr SpeakerStream::Timing timing{1000 * ms, 4 * ms, 50 * ms, 3000 * ms};
constexpr std::uint16_t tone = 1193;  // 1 kHz

struct Change {
    std::int64_t t;
    std::uint16_t divisor;
};

// A device and a program on one wall clock (the program's time is the wall
// clock's). The program hands over its changes `lead` ahead of their
// moment; the device takes `period` samples at each of `takes`.
struct Played {
    std::vector<std::int16_t> out;
    std::vector<std::int64_t> taken_at;  // the wall time of each sample's take
};

Played play(SpeakerStream& s, const std::vector<Change>& changes, const std::vector<std::int64_t>& takes,
         std::int64_t lead = 10 * ms) {
    Played r;
    std::size_t next = 0;
    std::vector<std::int16_t> b(period);
    for (std::int64_t at : takes) {
        while (next < changes.size() && changes[next].t - lead <= at) {
            EXPECT_TRUE(s.change(static_cast<std::uint64_t>(changes[next].t), changes[next].divisor));
            ++next;
        }
        s.set_horizon(static_cast<std::uint64_t>(at + lead));
        s.pull(b.data(), b.size(), at);
        r.out.insert(r.out.end(), b.begin(), b.end());
        r.taken_at.insert(r.taken_at.end(), period, at);
    }
    return r;
}

// Takes at the device's pace, each up to `jitter` early or late.
std::vector<std::int64_t> steady(std::int64_t from, std::int64_t to, std::int64_t jitter = 0) {
    std::vector<std::int64_t> t;
    std::uint32_t x = 12345;
    for (std::int64_t k = 0; from + k * period_ns < to; ++k) {
        x = x * 1103515245u + 12345u;
        const std::int64_t off = jitter ? static_cast<std::int64_t>(x >> 8) % (2 * jitter + 1) - jitter : 0;
        t.push_back(std::max(t.empty() ? from : t.back(), from + k * static_cast<std::int64_t>(period) * 1'000'000'000 / rate + off));
    }
    return t;
}

// Loud runs: [first, last] sample of each stretch of sound that follows at
// least 10 ms of zeros.
struct Span {
    std::size_t first, last;
};
std::vector<Span> sounds(const std::vector<std::int16_t>& s) {
    std::vector<Span> v;
    std::size_t quiet = rate;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == 0) {
            ++quiet;
            continue;
        }
        if (quiet >= rate / 100 || v.empty())
            v.push_back({i, i});
        else
            v.back().last = i;
        quiet = 0;
    }
    return v;
}

// The length of a sound as the synth alone renders it, fading tail included.
std::size_t length_alone(std::int64_t len_ns) {
    host::SpeakerSynth synth(rate);
    std::vector<std::int16_t> out;
    synth.change(static_cast<std::uint64_t>(10 * ms), tone);
    synth.render_until(static_cast<std::uint64_t>(10 * ms + len_ns), out);
    synth.change(static_cast<std::uint64_t>(10 * ms + len_ns), 0);
    synth.render_until(static_cast<std::uint64_t>(len_ns + 500 * ms), out);
    const auto v = sounds(out);
    return v.empty() ? 0 : v[0].last - v[0].first;
}

TEST(SpeakerStream, KeepsTheTimeBetweenSoundsAndPlaysEachOneTakeAfterItsMoment) {
    // The device's takes come up to 4 ms early or late, as PulseAudio's do.
    for (std::int64_t phase : {0 * ms, ms / 10, 5 * ms}) {
        for (std::int64_t gap : {100 * ms, 500 * ms, 1500 * ms}) {
            SpeakerStream s(rate, timing);
            s.set_clock(0);
            const std::int64_t t1 = 200 * ms, t2 = t1 + 50 * ms + gap;
            const Played r = play(s, {{t1, tone}, {t1 + 50 * ms, 0}, {t2, tone}, {t2 + 50 * ms, 0}},
                                  steady(phase, t2 + 300 * ms, 4 * ms));
            const auto v = sounds(r.out);
            ASSERT_EQ(v.size(), 2u) << phase << " " << gap;
            const double spacing = static_cast<double>(v[1].first - v[0].first) * 1e9 / rate;
            // After a long silence the second sound is placed anew, on takes that came early or late.
            const double within = gap < timing.hold_ns ? 2e9 / rate : 4.0 * ms + timing.slack_ns;
            EXPECT_NEAR(spacing, static_cast<double>(t2 - t1), within) << phase << " " << gap;
            // Taken after its moment, and no later than a take after it.
            for (auto [span, t] : {std::pair{v[0], t1}, std::pair{v[1], t2}}) {
                const std::int64_t late = r.taken_at[span.first] - t;
                EXPECT_GE(late, -4 * ms) << phase << " " << gap;
                EXPECT_LE(late, period_ns + timing.slack_ns + 4 * ms) << phase << " " << gap;
            }
            EXPECT_NEAR(static_cast<double>(v[0].last - v[0].first), static_cast<double>(length_alone(50 * ms)), 2);
        }
    }
}

TEST(SpeakerStream, ADeviceThatStartsLatePlaysTheSoundWholeThenCatchesUpInTheSilence) {
    // Nothing taken for a second; then the device fills its buffer at once.
    SpeakerStream s(rate, timing);
    s.set_clock(0);
    std::vector<std::int64_t> takes(20, 1100 * ms);
    for (std::int64_t t : steady(1100 * ms, 4000 * ms)) takes.push_back(t);
    const Played r = play(s, {{100 * ms, tone}, {400 * ms, 0}, {3000 * ms, tone}, {3100 * ms, 0}}, takes);
    const auto v = sounds(r.out);
    ASSERT_EQ(v.size(), 2u);
    EXPECT_LE(v[0].first, 16u) << "the late sound starts the stream";
    EXPECT_NEAR(static_cast<double>(v[0].last - v[0].first), static_cast<double>(length_alone(300 * ms)), 2)
        << "and is played whole";
    const std::int64_t late = r.taken_at[v[1].first] - 3000 * ms;
    EXPECT_GE(late, 0);
    EXPECT_LE(late, period_ns + timing.slack_ns) << "the next sound is back on the clock";
}

TEST(SpeakerStream, ABurstOfTakesInASoundKeepsItWholeAndTheTimeBetweenItsChanges) {
    // 20 ms of 1 kHz, 20 ms of 500 Hz, and so on; the device asks five times
    // at once in the middle, running 53 ms ahead of the changes handed over.
    std::vector<Change> changes;
    for (int i = 0; i < 50; ++i) changes.push_back({100 * ms + i * 20 * ms, static_cast<std::uint16_t>(i % 2 ? 2386 : 1193)});
    changes.push_back({1100 * ms, 0});
    SpeakerStream s(rate, timing);
    s.set_clock(0);
    std::vector<std::int64_t> takes = steady(0, 400 * ms);
    for (int i = 0; i < 5; ++i) takes.push_back(takes.back());
    for (std::int64_t t : steady(takes.back() + period_ns, 1500 * ms)) takes.push_back(t);
    const Played r = play(s, changes, takes);
    const auto v = sounds(r.out);
    ASSERT_EQ(v.size(), 1u) << "no gap inside the sound";

    // Rising crossings; a period over 1.5 ms is the low tone's.
    std::vector<std::size_t> up;
    for (std::size_t i = v[0].first + 1; i <= v[0].last; ++i)
        if (r.out[i - 1] < 0 && r.out[i] >= 0) up.push_back(i);
    std::vector<std::size_t> switches;  // where the pitch changes
    for (std::size_t k = 2; k < up.size(); ++k) {
        const bool low = up[k] - up[k - 1] > 72, was_low = up[k - 1] - up[k - 2] > 72;
        if (low != was_low) switches.push_back(up[k - 1]);
    }
    ASSERT_GE(switches.size(), 40u);
    // Each segment keeps its 20 ms (960 samples, to a period of either tone)
    // but for the one the stream was moved back in.
    int off = 0;
    for (std::size_t k = 1; k < switches.size(); ++k) {
        const long len = static_cast<long>(switches[k] - switches[k - 1]);
        if (std::labs(len - 960) > 96) ++off;
    }
    EXPECT_LE(off, 1);
}

TEST(SpeakerStream, ANewClockInTheSilenceIsFollowedAtTheNextSound) {
    // The window anchors its clock anew after the process was stopped.
    SpeakerStream s(rate, timing);
    s.set_clock(0);
    std::vector<std::int16_t> b(period);
    std::int64_t wall = 0;
    auto take = [&] {
        s.pull(b.data(), b.size(), wall);
        wall += period_ns;
    };
    s.change(50 * ms, tone);
    s.change(80 * ms, 0);
    while (wall < 300 * ms) take();
    EXPECT_TRUE(s.quiet());
    s.set_clock(7000 * ms);  // the program's time is now 7 s ahead of the wall clock
    const std::int64_t moment = wall + 7000 * ms + 20 * ms;
    s.change(static_cast<std::uint64_t>(moment), tone);
    EXPECT_FALSE(s.quiet());
    std::int64_t heard = -1;
    while (wall < 600 * ms && heard < 0) {
        const std::int64_t at = wall;
        take();
        for (std::int16_t x : b)
            if (x != 0) heard = at;
    }
    ASSERT_GE(heard, 0);
    EXPECT_GE(heard + 7000 * ms, moment);
    EXPECT_LE(heard + 7000 * ms, moment + period_ns + timing.slack_ns);
}

TEST(SpeakerStream, ChangesTheDeviceHasNotTakenAreRefusedOnlyWhenThereIsNoRoomAndKeptAcrossARestart) {
    SpeakerStream s(rate, timing);
    s.set_clock(0);
    std::size_t taken = 0;
    while (s.change(10 * ms + taken, taken % 2 ? 0 : tone)) ++taken;
    EXPECT_GE(taken, 1000u);
    EXPECT_FALSE(s.quiet());
    s.restart();  // a device opened anew: what it was not given is still there
    std::vector<std::int16_t> b(period);
    s.pull(b.data(), b.size(), 20 * ms);
    EXPECT_TRUE(s.change(30 * ms, 0)) << "room again once the device took them";
    bool loud = false;
    for (int i = 0; i < 40; ++i) {
        s.pull(b.data(), b.size(), 20 * ms + (i + 1) * period_ns);
        for (std::int16_t x : b) loud = loud || x != 0;
    }
    EXPECT_TRUE(s.quiet()) << "after the sound and its fading";
}

// A volume set while the device plays is heard from its next take on, and
// a restarted device keeps it.
TEST(SpeakerStream, VolumeReachesTheDeviceMidSoundAndAfterARestart) {
    auto peak = [](const std::vector<std::int16_t>& v, std::size_t from, std::size_t to) {
        int m = 0;
        for (std::size_t n = from; n < to; ++n) m = std::max(m, std::abs(int{v[n]}));
        return m;
    };
    SpeakerStream loud(rate, timing), quiet(rate, timing);
    const std::vector<Change> changes{{20 * ms, tone}, {400 * ms, 0}};
    const auto takes = steady(0, 300 * ms);
    const auto a = play(loud, changes, takes);
    std::vector<std::int16_t> b;
    {
        std::size_t next = 0;
        std::vector<std::int16_t> buf(period);
        for (std::size_t k = 0; k < takes.size(); ++k) {
            if (k == takes.size() / 2) quiet.set_volume(25);
            for (; next < changes.size() && changes[next].t - 10 * ms <= takes[k]; ++next)
                quiet.change(static_cast<std::uint64_t>(changes[next].t), changes[next].divisor);
            quiet.set_horizon(static_cast<std::uint64_t>(takes[k] + 10 * ms));
            quiet.pull(buf.data(), buf.size(), takes[k]);
            b.insert(b.end(), buf.begin(), buf.end());
        }
    }
    ASSERT_EQ(a.out.size(), b.size());
    const std::size_t half = takes.size() / 2 * period, end = b.size();
    EXPECT_EQ(peak(a.out, 0, half), peak(b, 0, half));
    const int full = peak(a.out, end - 2400, end);
    ASSERT_GT(full, 1000);
    EXPECT_NEAR(peak(b, end - 2400, end), full / 4.0, 1);

    quiet.restart();
    const auto c = play(quiet, {{400 * ms, tone}}, steady(380 * ms, 600 * ms));
    const int again = peak(c.out, c.out.size() - 2400, c.out.size());
    EXPECT_GT(again, 0);
    EXPECT_NEAR(again, full / 4.0, full * 0.03);  // another phase of the tone
}

}  // namespace
