#include "host/sound/speaker_synth.h"

#include <algorithm>
#include <cmath>

namespace host {
namespace {

// Band-limited step: the integral of a Blackman-windowed sinc, cut off at
// 0.40 of the sample rate so harmonics that would fold back are some
// 70 dB down by Nyquist. Sampled at 512 sub-sample phases; each phase row
// holds per-sample increments that sum to exactly kScale, so the running sum
// settles exactly on the new level and never drifts, however long it runs.
constexpr int kTaps = 32;
constexpr int kDelay = kTaps / 2 - 1;  // the step's centre, in samples after the edge
constexpr int kPhases = 512;
constexpr std::int32_t kScale = 1 << 20;
constexpr double kCutoff = 0.40;
constexpr double kHalfWidth = kDelay;

using Kernel = std::array<std::array<std::int32_t, kTaps>, kPhases>;

const Kernel& step_kernel() {
    static const Kernel table = [] {
        const double pi = std::acos(-1.0);
        auto impulse = [&](double u) {
            if (std::fabs(u) >= kHalfWidth) return 0.0;
            const double x = 2.0 * kCutoff * u;
            const double sinc = x == 0.0 ? 1.0 : std::sin(pi * x) / (pi * x);
            const double w = 0.42 + 0.5 * std::cos(pi * u / kHalfWidth) +
                             0.08 * std::cos(2.0 * pi * u / kHalfWidth);
            return 2.0 * kCutoff * sinc * w;
        };
        // Cumulative integral on a grid of half phases, from -W to +W:
        // every point the table needs lies on it.
        constexpr int per_sample = 2 * kPhases;
        constexpr int steps = 2 * kDelay * per_sample;
        const double h = 1.0 / per_sample;
        std::vector<double> cum(steps + 1, 0.0);
        for (int k = 0; k < steps; ++k) {
            const double a = -kHalfWidth + k * h;
            cum[k + 1] = cum[k] + h / 6.0 * (impulse(a) + 4.0 * impulse(a + h / 2) + impulse(a + h));
        }
        const double total = cum[steps];
        // B(tau) for tau = m / per_sample.
        auto step_at = [&](long m) {
            const long k = m + static_cast<long>(kDelay) * per_sample;
            if (k <= 0) return 0.0;
            if (k >= steps) return 1.0;
            return cum[k] / total;
        };
        Kernel t{};
        for (int p = 0; p < kPhases; ++p) {
            // Edge at fraction f = (p + 0.5) / kPhases of a sample; output
            // sample j (after the edge's sample) is B(j - f - kDelay).
            const long f2 = 2 * p + 1;  // f in half phases
            std::int64_t sum = 0;
            int peak = 0;
            for (int j = 0; j < kTaps; ++j) {
                const long m1 = (j - kDelay) * static_cast<long>(per_sample) - f2;
                const long m0 = m1 - per_sample;
                const double v = step_at(m1) - step_at(m0);
                t[p][j] = static_cast<std::int32_t>(std::llround(v * kScale));
                sum += t[p][j];
                if (t[p][j] > t[p][peak]) peak = j;
            }
            t[p][peak] += static_cast<std::int32_t>(kScale - sum);
        }
        return t;
    }();
    return table;
}

// Square-wave level (of +-1) as a fraction of int16 full scale.
constexpr double kAmplitude = 0.40 * 32767.0;
// The cone's excursion saturates softly above the knee; this only bites on
// the first milliseconds after edges of very low tones and rumble clicks,
// where the DC blocker lets peaks reach twice the square's level.
constexpr double kKnee = 0.45 * 32767.0;
constexpr double kCeiling = 0.62 * 32767.0;
constexpr double kRampSeconds = 0.002;
// A step in loudness mid-tone would be a click of its own.
constexpr double kGainGlideSeconds = 0.01;
constexpr double kHighPassHz = 30.0;
constexpr double kLowPassHz = 8000.0;
constexpr std::uint64_t kNsPerSecond = 1000000000ULL;
constexpr std::uint64_t kChunk = 2048;

// floor or ceil of t * num / den without overflowing for long runs.
std::uint64_t scale_floor(std::uint64_t t, std::uint64_t num, std::uint64_t den) {
    return (t / den) * num + (t % den) * num / den;
}
std::uint64_t scale_ceil(std::uint64_t t, std::uint64_t num, std::uint64_t den) {
    return (t / den) * num + ((t % den) * num + den - 1) / den;
}

// Tones at or above Nyquist only add aliases; the counter keeps its phase but stays quiet.
bool audible(std::uint16_t d, int rate) {
    return 2ULL * SpeakerSynth::pit_hz < static_cast<std::uint64_t>(d) * static_cast<std::uint64_t>(rate);
}

// Mode 3 with an odd count: high for (N+1)/2 clocks, low for (N-1)/2.
std::uint32_t high_len(std::uint16_t d) { return (std::max<std::uint32_t>(d, 2) + 1) / 2; }
std::uint32_t low_len(std::uint16_t d) { return std::max<std::uint32_t>(d, 2) / 2; }

}  // namespace

SpeakerSynth::SpeakerSynth(int sample_rate)
    : rate_(std::max(sample_rate, 1000)),
      env_step_(1.0 / (kRampSeconds * rate_)),
      gain_step_(1.0 / (kGainGlideSeconds * rate_)) {
    const double pi = std::acos(-1.0);
    hp_coef_ = std::exp(-2.0 * pi * kHighPassHz / rate_);
    lp_coef_ = 1.0 - std::exp(-2.0 * pi * std::min(kLowPassHz, 0.45 * rate_) / rate_);
    step_kernel();
}

std::uint64_t SpeakerSynth::sample_of_tick(std::uint64_t tick) const {
    return scale_floor(tick, static_cast<std::uint64_t>(rate_), pit_hz);
}

std::uint64_t SpeakerSynth::first_tick_of_sample(std::uint64_t sample) const {
    return scale_ceil(sample, pit_hz, static_cast<std::uint64_t>(rate_));
}

void SpeakerSynth::set_volume(int percent) {
    volume_ = std::clamp(percent, 0, 100);
    gain_target_ = volume_ / 100.0;
    if (out_pos_ == 0) gain_ = gain_target_;
}

void SpeakerSynth::change(std::uint64_t t_ns, std::uint16_t divisor) {
    // Rounding up keeps the change at or after every sample already handed out.
    std::uint64_t tick = scale_ceil(t_ns, pit_hz, kNsPerSecond);
    tick = std::max({tick, last_event_tick_, first_tick_of_sample(out_pos_)});
    last_event_tick_ = tick;
    if (event_head_ == events_.size()) {
        events_.clear();
        event_head_ = 0;
    }
    events_.push_back({tick, divisor});
}

void SpeakerSynth::render_until(std::uint64_t t_ns, std::vector<std::int16_t>& out) {
    const std::uint64_t end = scale_floor(t_ns, static_cast<std::uint64_t>(rate_), kNsPerSecond);
    if (end <= out_pos_) return;
    // Callers append frame after frame to one vector; keep its growth geometric.
    const std::size_t need = out.size() + static_cast<std::size_t>(end - out_pos_);
    if (out.capacity() < need) out.reserve(std::max(need, 2 * out.capacity()));
    run_until_sample(end, out);
}

void SpeakerSynth::run_until_sample(std::uint64_t end_sample, std::vector<std::int16_t>& out) {
    while (out_pos_ < end_sample) {
        const std::uint64_t chunk_end = std::min(end_sample, out_pos_ + kChunk);
        const std::uint64_t end_tick = first_tick_of_sample(chunk_end);
        while (event_head_ < events_.size() && events_[event_head_].tick < end_tick) {
            const Event e = events_[event_head_++];
            run_edges_before(e.tick);
            // Samples before the event are final now; handing them out keeps
            // only a few gate changes in flight however fast the speaker toggles.
            emit(out_pos_, std::max(out_pos_, sample_of_tick(e.tick)), out);
            apply_event(e);
        }
        run_edges_before(end_tick);
        emit(out_pos_, chunk_end, out);
    }
    if (event_head_ == events_.size()) {
        events_.clear();
        event_head_ = 0;
    }
}

void SpeakerSynth::apply_event(const Event& e) {
    if (e.divisor == 0) {
        if (!running_) return;
        // The gate drops: the counter stops and the cone eases back to rest.
        running_ = false;
        push_gate(e.tick, false);
        return;
    }
    if (running_) {
        // Mode 3 loads a new count at the end of the current half-cycle.
        pending_ = e.divisor;
        return;
    }
    // Gate rising reloads the counter and drives the output high.
    running_ = true;
    divisor_ = pending_ = e.divisor;
    out_high_ = true;
    set_level(e.tick, audible(divisor_, rate_) ? 1 : 0);
    next_edge_ = e.tick + high_len(divisor_);
    push_gate(e.tick, true);
}

void SpeakerSynth::run_edges_before(std::uint64_t end_tick) {
    while (running_ && next_edge_ < end_tick) {
        if (pending_ == divisor_ && !audible(divisor_, rate_)) {
            // Ultrasonic: nothing reaches the output, so skip whole periods.
            const std::uint64_t period = std::max<std::uint16_t>(divisor_, 2);
            next_edge_ += (end_tick - next_edge_) / period * period;
            if (next_edge_ >= end_tick) break;
        }
        const std::uint64_t tick = next_edge_;
        out_high_ = !out_high_;
        divisor_ = pending_;
        set_level(tick, audible(divisor_, rate_) ? (out_high_ ? 1 : -1) : 0);
        next_edge_ = tick + (out_high_ ? high_len(divisor_) : low_len(divisor_));
    }
}

void SpeakerSynth::set_level(std::uint64_t tick, int level) {
    if (level == level_) return;
    const std::int32_t delta = level - level_;
    level_ = level;
    const std::uint64_t scaled = tick * static_cast<std::uint64_t>(rate_);
    std::uint64_t sample = scaled / pit_hz;
    std::uint64_t phase = scaled % pit_hz * kPhases / pit_hz;
    if (sample < out_pos_) {  // only if time ran backwards
        sample = out_pos_;
        phase = 0;
    }
    const auto& k = step_kernel()[phase];
    steps_until_ = std::max(steps_until_, sample + kTaps);
    for (int j = 0; j < kTaps; ++j)
        ring_[(sample + j) & (ring_size - 1)] += delta * k[j];
}

void SpeakerSynth::push_gate(std::uint64_t tick, bool on) {
    const std::uint64_t scaled = tick * static_cast<std::uint64_t>(rate_);
    std::uint64_t sample = scaled / pit_hz + kDelay + (scaled % pit_hz >= pit_hz / 2 ? 1 : 0);
    if (gate_count_ > 0)
        sample = std::max(sample, gates_[(gate_head_ + gate_count_ - 1) % gate_ring].sample);
    if (gate_count_ == gate_ring) {  // absurdly fast toggling: act on the oldest now
        env_target_ = gates_[gate_head_].on ? 1.0 : 0.0;
        gate_head_ = (gate_head_ + 1) % gate_ring;
        --gate_count_;
    }
    gates_[(gate_head_ + gate_count_) % gate_ring] = {sample, on};
    ++gate_count_;
}

void SpeakerSynth::emit(std::uint64_t from, std::uint64_t to, std::vector<std::int16_t>& out) {
    constexpr double inv_scale = 1.0 / kScale;
    constexpr double tiny = 1e-12;
    for (std::uint64_t n = from; n < to; ++n) {
        while (gate_count_ > 0 && gates_[gate_head_].sample <= n) {
            env_target_ = gates_[gate_head_].on ? 1.0 : 0.0;
            gate_head_ = (gate_head_ + 1) % gate_ring;
            --gate_count_;
        }
        std::int32_t& slot = ring_[n & (ring_size - 1)];
        acc_ += slot;
        slot = 0;

        if (env_ != env_target_)
            env_ = env_ < env_target_ ? std::min(env_target_, env_ + env_step_)
                                      : std::max(env_target_, env_ - env_step_);
        const double x = static_cast<double>(acc_) * inv_scale * env_ * kAmplitude;

        // DC blocker: the cone cannot hold a displacement.
        double hp = x - hp_prev_in_ + hp_coef_ * hp_out_;
        if (std::fabs(hp) < tiny) hp = 0.0;  // keep silence out of denormals
        hp_prev_in_ = x;
        hp_out_ = hp;
        // Its mass rolls off the top.
        lp_out_ += lp_coef_ * (hp - lp_out_);
        if (std::fabs(lp_out_) < tiny) lp_out_ = 0.0;

        double y = lp_out_;
        if (std::fabs(y) > kKnee) {
            const double over = (std::fabs(y) - kKnee) / (kCeiling - kKnee);
            y = std::copysign(kKnee + (kCeiling - kKnee) * std::tanh(over), y);
        }
        // After the knee: a quieter sound is the same sound, scaled.
        if (gain_ != gain_target_)
            gain_ = gain_ < gain_target_ ? std::min(gain_target_, gain_ + gain_step_)
                                         : std::max(gain_target_, gain_ - gain_step_);
        y = std::nearbyint(y * gain_);
        out.push_back(static_cast<std::int16_t>(y));  // |y| < kCeiling
    }
    out_pos_ = to;
}

}  // namespace host
