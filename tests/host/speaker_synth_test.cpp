#include "host/sound/speaker_synth.h"

#include "speaker_changes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

namespace {

using host::SpeakerSynth;

constexpr int kRate = 48000;
constexpr std::uint64_t kMs = 1000000;
constexpr double kPit = SpeakerSynth::pit_hz;

using speaker_test::Change;

std::vector<std::int16_t> render(const std::vector<Change>& changes, std::uint64_t end_ns,
                                 int rate = kRate, int volume = 100) {
    return speaker_test::render_wav(changes, end_ns, rate, volume);
}

std::uint64_t ns_of_ticks(double ticks) { return static_cast<std::uint64_t>(ticks * 1e9 / kPit); }

// Interpolated positions (in samples) where the signal passes +-threshold
// on its way across zero; the hysteresis ignores the hum around zero that a
// very low tone decays to between edges.
std::vector<double> crossings(const std::vector<std::int16_t>& s, std::size_t from, bool rising_only,
                              double threshold = 2000) {
    std::vector<double> at;
    bool high = s[from] > 0;
    for (std::size_t n = from + 1; n < s.size(); ++n) {
        const double a = s[n - 1], b = s[n];
        const double level = high ? -threshold : threshold;
        if (high ? b >= level : b <= level) continue;
        high = !high;
        if (high || !rising_only) at.push_back(static_cast<double>(n - 1) + (a - level) / (a - b));
    }
    return at;
}

// Hann-windowed single-bin amplitude.
double amplitude_at(const std::vector<std::int16_t>& s, std::size_t from, std::size_t len,
                    double hz) {
    const double pi = std::acos(-1.0);
    double re = 0, im = 0;
    for (std::size_t n = 0; n < len; ++n) {
        const double w = 0.5 - 0.5 * std::cos(2 * pi * n / len);
        const double ph = 2 * pi * hz * static_cast<double>(n) / kRate;
        re += w * s[from + n] * std::cos(ph);
        im += w * s[from + n] * std::sin(ph);
    }
    return std::hypot(re, im);
}

int max_step(const std::vector<std::int16_t>& s, std::size_t from, std::size_t to) {
    int m = 0;
    for (std::size_t n = from + 1; n < to; ++n) m = std::max(m, std::abs(s[n] - s[n - 1]));
    return m;
}

int peak(const std::vector<std::int16_t>& s, std::size_t from = 0, std::size_t to = SIZE_MAX) {
    int m = 0;
    for (std::size_t n = from; n < std::min(to, s.size()); ++n) m = std::max(m, std::abs(int{s[n]}));
    return m;
}

TEST(SpeakerSynth, ToneFrequencyIsPitClockOverDivisor) {
    // 1193 is what a 1000 Hz request programs: 1000.15 Hz, not 1000.
    for (std::uint16_t divisor : {1193, 2386, 5966, 119, 65535}) {
        SCOPED_TRACE(divisor);
        const auto s = render({{0, divisor}}, 5200 * kMs);
        const auto up = crossings(s, kRate / 10, true);
        ASSERT_GT(up.size(), 50u);
        const double hz = (up.size() - 1) * double{kRate} / (up.back() - up.front());
        const double expected = kPit / divisor;
        EXPECT_NEAR(hz, expected, expected * 1e-5);
    }
}

TEST(SpeakerSynth, NewDivisorWaitsForTheHalfCycleEdge) {
    struct Case {
        std::uint16_t from, to;
        double at_fraction;  // where in the third half-cycle the write lands
    };
    for (const Case c : {Case{2386, 1193, 1.0 / 3}, Case{1193, 4772, 0.8}, Case{2387, 1500, 0.5}}) {
        SCOPED_TRACE(c.from);
        const double half = c.from / 2.0;
        const std::uint64_t start = 10 * kMs;
        const std::uint64_t at = start + ns_of_ticks(half * (2 + c.at_fraction));
        const auto s = render({{start, c.from}, {at, c.to}}, start + 100 * kMs);
        const auto x = crossings(s, start * kRate / 1000000000 + 30, false);
        ASSERT_GT(x.size(), 12u);
        const double old_half = half * kRate / kPit;
        const double new_half = c.to / 2.0 * kRate / kPit;
        // x[0] is the edge ending the first half-cycle. The third, during
        // which the write lands, still runs its full length.
        for (int i = 0; i < 2; ++i) EXPECT_NEAR(x[i + 1] - x[i], old_half, 0.6) << i;
        for (std::size_t i = 2; i + 1 < x.size(); ++i)
            EXPECT_NEAR(x[i + 1] - x[i], new_half, 0.6) << i;
    }
}

TEST(SpeakerSynth, StartAndStopRampInsteadOfStepping) {
    // 200 Hz: 2.5 ms half-cycles, so the windows below hold no tone edge.
    const std::uint16_t divisor = 5966;
    const std::uint64_t start = 10 * kMs;
    const std::uint64_t stop = start + ns_of_ticks(divisor * 4.5);
    const auto s = render({{start, divisor}, {stop, 0}}, stop + 300 * kMs);
    const std::size_t start_n = start * kRate / 1000000000;
    const std::size_t stop_n = stop * kRate / 1000000000;

    // A square edge of this tone moves by thousands per sample.
    EXPECT_GT(max_step(s, start_n, stop_n), 5000);
    EXPECT_LT(max_step(s, start_n - 10, start_n + 2 * kRate / 1000), 300);
    EXPECT_LT(max_step(s, stop_n - 10, s.size()), 300);
    EXPECT_LE(peak(s, s.size() - kRate / 50), 1);
    EXPECT_EQ(peak(s, 0, start_n), 0);
}

TEST(SpeakerSynth, PeaksStayModestAndNeverClip) {
    std::vector<Change> rumble;
    std::mt19937 rng(7);
    for (int i = 0; i < 40; ++i)
        rumble.push_back({10 * kMs + i * 10 * kMs, static_cast<std::uint16_t>(1193180 / (20 + rng() % 10))});
    rumble.push_back({410 * kMs, 0});
    // An 18 Hz tone cut and restarted at random phases, often mid-ramp, so
    // the DC blocker is wound up when the level jumps back.
    std::vector<Change> chatter;
    std::uint64_t t = 0;
    for (int i = 0; i < 40; ++i) {
        chatter.push_back({t, static_cast<std::uint16_t>(i % 2 ? 0 : 65535)});
        t += (i % 2 ? rng() % 3 : 10 + rng() % 40) * kMs;
    }

    struct Case {
        const char* name;
        std::vector<Change> changes;
        double min_peak, max_peak;  // fraction of full scale
    };
    const Case cases[] = {
        {"1 kHz", {{0, 1193}}, 0.38, 0.50},
        {"500 Hz", {{0, 2386}}, 0.38, 0.50},
        {"rumble", rumble, 0.25, 0.65},
        {"chatter", chatter, 0.1, 0.65},
        {"12 kHz", {{0, 99}}, 0.1, 0.50},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = render(c.changes, 600 * kMs);
        EXPECT_GE(peak(s), c.min_peak * 32767);
        EXPECT_LE(peak(s), c.max_peak * 32767);
    }
}

// Each case with the knee in play (rumble) too: scaled after it, the
// quieter sound is the same waveform.
TEST(SpeakerSynth, VolumeScalesTheSameWaveform) {
    std::vector<Change> rumble;
    for (int i = 0; i < 20; ++i) rumble.push_back({5 * kMs + i * 10 * kMs, static_cast<std::uint16_t>(1193180 / 25)});
    rumble.push_back({205 * kMs, 0});
    const struct {
        const char* name;
        std::vector<Change> changes;
    } cases[] = {
        {"1 kHz", {{0, 1193}, {150 * kMs, 0}}},
        {"220 Hz", {{0, 5423}, {150 * kMs, 0}}},
        {"rumble", rumble},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto full = render(c.changes, 300 * kMs);
        const auto half = render(c.changes, 300 * kMs, kRate, 50);
        const auto none = render(c.changes, 300 * kMs, kRate, 0);
        ASSERT_EQ(full.size(), half.size());
        double e_full = 0, e_half = 0;
        int worst = 0;
        for (std::size_t n = 0; n < full.size(); ++n) {
            // Rounded each: half of the exact sample, within one step.
            worst = std::max(worst, std::abs(2 * half[n] - full[n]));
            e_full += static_cast<double>(full[n]) * full[n];
            e_half += static_cast<double>(half[n]) * half[n];
            EXPECT_EQ(none[n], 0) << n;
            if (none[n] != 0) break;
        }
        EXPECT_LE(worst, 2);
        ASSERT_GT(e_full, 0);
        EXPECT_NEAR(10 * std::log10(e_half / e_full), -6.02, 0.01);
        const auto zf = crossings(full, 0, false, 2000), zh = crossings(half, 0, false, 1000);
        ASSERT_EQ(zf.size(), zh.size());
        for (std::size_t i = 0; i < zf.size(); ++i) EXPECT_NEAR(zf[i], zh[i], 0.05) << i;
    }
}

// Changed mid-tone, the loudness glides instead of stepping, and settles.
TEST(SpeakerSynth, VolumeChangeGlides) {
    SpeakerSynth synth(kRate);
    std::vector<std::int16_t> out;
    synth.change(0, 1193);
    synth.render_until(100 * kMs, out);
    const std::size_t at = out.size();
    synth.set_volume(20);
    synth.render_until(200 * kMs, out);
    const int before = peak(out, at - 480, at);
    EXPECT_LE(max_step(out, at - 480, at + 960), max_step(out, at - 480, at) + 2);
    EXPECT_GT(peak(out, at, at + 48), before * 0.8);  // not cut at once
    const auto loud = render({{0, 1193}}, 200 * kMs);
    ASSERT_EQ(loud.size(), out.size());
    EXPECT_NEAR(peak(out, out.size() - 480), peak(loud, loud.size() - 480) * 0.2, 1);
    EXPECT_EQ(synth.volume(), 20);
    synth.set_volume(150);
    EXPECT_EQ(synth.volume(), 100);
}

TEST(SpeakerSynth, RumbleIsATrainOfClicks) {
    // The game's 20-29 Hz rumble: each write waits for an edge and every edge
    // is a click, roughly every 20 ms.
    std::vector<Change> changes;
    std::mt19937 rng(3);
    for (int i = 0; i < 40; ++i)
        changes.push_back({i * 10 * kMs, static_cast<std::uint16_t>(1193180 / (20 + rng() % 10))});
    changes.push_back({400 * kMs, 0});
    const auto s = render(changes, 500 * kMs);
    int clicks = 0;
    std::size_t last = 0;
    for (std::size_t n = 1; n < s.size(); ++n) {
        if (std::abs(s[n] - s[n - 1]) < 3000) continue;
        if (clicks == 0 || n - last > kRate / 200) ++clicks;
        last = n;
    }
    EXPECT_GE(clicks, 14);
    EXPECT_LE(clicks, 24);
}

TEST(SpeakerSynth, HighTonesDoNotAlias) {
    // Odd harmonics above Nyquist fold back to inharmonic whistles in a
    // naive square; band-limited edges keep them far below the tone.
    for (std::uint16_t divisor : {80, 119, 60}) {
        SCOPED_TRACE(divisor);
        const auto s = render({{0, divisor}}, 1200 * kMs);
        const double f0 = kPit / divisor;
        const std::size_t from = kRate / 10, len = kRate;
        const double fundamental = amplitude_at(s, from, len, f0);
        int checked = 0;
        for (int h = 3; h <= 25; h += 2) {
            if (h * f0 < kRate / 2.0) continue;  // a real harmonic, not a fold
            double f = std::fmod(h * f0, kRate);
            if (f > kRate / 2.0) f = kRate - f;
            if (f < 100 || f > 16000) continue;
            ++checked;
            EXPECT_LT(20 * std::log10(amplitude_at(s, from, len, f) / fundamental), -55) << h;
        }
        EXPECT_GT(checked, 2);
    }
}

TEST(SpeakerSynth, RenderingInPiecesMatchesOneGoAndKeepsExactLength) {
    std::vector<Change> changes;
    std::mt19937_64 rng(11);
    std::uint64_t t = 3 * kMs;
    for (int i = 0; i < 80; ++i) {
        const auto r = rng();
        changes.push_back({t, static_cast<std::uint16_t>(r % 4 == 0 ? 0 : 40 + (r >> 8) % 8000)});
        t += (r >> 32) % (30 * kMs) + (i % 5 == 0 ? 0 : 1);
    }
    // A burst of toggles far faster than the start/stop ramps.
    for (int i = 0; i < 300; ++i) changes.push_back({t + i * 70000, static_cast<std::uint16_t>(i % 2 ? 0 : 1000)});
    t += 300 * 70000;
    const std::uint64_t end = t + 123456789;

    for (int rate : {48000, 44100, 22050}) {
        SCOPED_TRACE(rate);
        SpeakerSynth whole_synth(rate);
        for (const Change& c : changes) whole_synth.change(c.t_ns, c.divisor);
        std::vector<std::int16_t> whole;
        whole_synth.render_until(end, whole);

        // Odd step sizes, including renders landing exactly on change times.
        SpeakerSynth pieces_synth(rate);
        std::vector<std::int16_t> pieces;
        std::size_t next = 0;
        std::uint64_t now = 0;
        while (now < end) {
            now = std::min(end, now + rng() % (7 * kMs) + 1);
            while (next < changes.size() && changes[next].t_ns <= now) {
                pieces_synth.render_until(changes[next].t_ns, pieces);
                pieces_synth.change(changes[next].t_ns, changes[next].divisor);
                ++next;
            }
            pieces_synth.render_until(now, pieces);
            EXPECT_EQ(pieces.size(), now * rate / 1000000000);
        }
        EXPECT_EQ(whole.size(), end * rate / 1000000000);
        EXPECT_TRUE(whole == pieces);
        EXPECT_GT(peak(whole), 1000);
    }
}

}  // namespace

// Silence taken in skips, as the device's thread takes it, is the same
// sound as silence worked out sample by sample: the next tone after it
// starts from the same state.
TEST(SpeakerSynth, SkippedSilenceSoundsAsWorkedOutSilence) {
    const std::vector<Change> changes = {
        {10'000'000, 1193}, {60'000'000, 0}, {700'000'000, 2711}, {703'000'000, 0}, {1'500'000'000, 900},
        {1'540'000'000, 0}};
    const std::uint64_t end_ns = 2'000'000'000;
    const std::vector<std::int16_t> want = render(changes, end_ns);

    SpeakerSynth synth(kRate);
    std::vector<std::int16_t> got;
    std::size_t next = 0, skipped = 0;
    constexpr std::size_t take = 512;
    while (got.size() < want.size()) {
        const std::uint64_t stop_ns = (got.size() + take) * 1'000'000'000ULL / kRate;
        for (; next < changes.size() && changes[next].t_ns < stop_ns; ++next) synth.change(changes[next].t_ns, changes[next].divisor);
        const std::size_t n = std::min(take, want.size() - got.size());
        if (synth.skip_silence(n)) {
            got.insert(got.end(), n, 0);
            skipped += n;
        } else {
            synth.render_samples(n, got);
        }
    }
    ASSERT_EQ(got.size(), want.size());
    EXPECT_GT(skipped, want.size() / 2);
    for (std::size_t i = 0; i < want.size(); ++i) ASSERT_EQ(got[i], want[i]) << "sample " << i;
}
