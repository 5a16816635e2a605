// Turns PC speaker events (PIT channel 2 divisor on/off at virtual times)
// into band-limited, speaker-filtered 16-bit mono samples.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace host {

class SpeakerSynth {
public:
    static constexpr std::uint32_t pit_hz = 1193180;

    explicit SpeakerSynth(int sample_rate = 48000);

    // The speaker changed at virtual time t_ns (nanoseconds; never decreasing):
    // PIT channel-2 divisor (tone = 1193180 / divisor Hz), or 0 for off.
    void change(std::uint64_t t_ns, std::uint16_t divisor);

    // Append the samples that cover virtual time up to t_ns (sample n is at
    // time n * 1e9 / rate). Callable any number of times with growing t.
    void render_until(std::uint64_t t_ns, std::vector<std::int16_t>& out);

    // Append exactly n more samples.
    void render_samples(std::size_t n, std::vector<std::int16_t>& out) { run_until_sample(out_pos_ + n, out); }

    // 0 to 100: the sound's amplitude in percent, the waveform the same. A
    // change after the first sample glides over a few milliseconds.
    void set_volume(int percent);
    int volume() const { return volume_; }

    int sample_rate() const { return rate_; }
    // Samples produced so far.
    std::uint64_t samples_rendered() const { return out_pos_; }
    // The counter is stopped and its ramp down is over, with no change
    // waiting: until the next change only the last sound's tail fades.
    bool at_rest() const {
        return !running_ && gate_count_ == 0 && env_ == 0.0 && event_head_ == events_.size();
    }
    // At rest, the tail faded, no step still in the ring: what follows until
    // the next change is zeros that change nothing.
    bool silent() const {
        return at_rest() && hp_out_ == 0.0 && lp_out_ == 0.0 && hp_prev_in_ == 0.0 && out_pos_ >= steps_until_;
    }
    // n samples of silence without working them out, when silent(). False
    // (and nothing done) otherwise.
    bool skip_silence(std::size_t n) {
        if (!silent()) return false;
        out_pos_ += n;
        gain_ = gain_target_;
        return true;
    }

private:
    struct Event {
        std::uint64_t tick;  // PIT clock
        std::uint16_t divisor;
    };

    void run_until_sample(std::uint64_t end_sample, std::vector<std::int16_t>& out);
    void apply_event(const Event& e);
    void edge(std::uint64_t tick, int new_level);
    void set_level(std::uint64_t tick, int level);
    void run_edges_before(std::uint64_t end_tick);
    std::uint64_t sample_of_tick(std::uint64_t tick) const;
    std::uint64_t first_tick_of_sample(std::uint64_t sample) const;
    void push_gate(std::uint64_t sample, bool on);
    void emit(std::uint64_t from, std::uint64_t to, std::vector<std::int16_t>& out);

    int rate_;

    // Pending speaker changes, consumed in time order by render_until.
    std::vector<Event> events_;
    std::size_t event_head_ = 0;
    std::uint64_t last_event_tick_ = 0;

    // PIT channel 2 in mode 3. A running counter toggles its output at
    // next_edge_; a divisor written meanwhile is loaded at that edge.
    bool running_ = false;
    bool out_high_ = false;
    std::uint16_t divisor_ = 0;
    std::uint16_t pending_ = 0;
    std::uint64_t next_edge_ = 0;
    int level_ = 0;  // -1, 0, +1: what the band-limited step buffer settles to

    // Band-limited steps land in a ring of per-sample deltas; the running
    // sum of that ring is the square wave, delayed by the kernel's half width.
    static constexpr int ring_size = 4096;
    std::array<std::int32_t, ring_size> ring_{};
    std::int64_t acc_ = 0;
    std::uint64_t out_pos_ = 0;
    std::uint64_t steps_until_ = 0;  // the ring holds no step from this sample on

    // Gate on/off, delayed like the steps so the ramp lines up with the tone.
    struct Gate {
        std::uint64_t sample;
        bool on;
    };
    static constexpr int gate_ring = 64;
    std::array<Gate, gate_ring> gates_{};
    int gate_head_ = 0;
    int gate_count_ = 0;
    double env_ = 0.0;
    double env_target_ = 0.0;
    double env_step_;

    // Speaker filter state.
    double hp_coef_;
    double lp_coef_;
    double hp_prev_in_ = 0.0;
    double hp_out_ = 0.0;
    double lp_out_ = 0.0;

    int volume_ = 100;
    double gain_ = 1.0;
    double gain_target_ = 1.0;
    double gain_step_;
};

}  // namespace host
