// The speaker's sound for a device that pulls it at its own pace (the
// page's AudioWorklet), from changes that come from another thread in
// bursts: the same samples as the headless --wav, sample n at n * 1e9 / rate
// ns, played a little behind the moment the program has reached.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

#include "host/sound/speaker_synth.h"

namespace host {

class SpeakerFollower {
public:
    // latency_ms: how far behind the program's moment the sound plays, once
    // it has caught up with it in a silence.
    SpeakerFollower(int rate, int latency_ms);

    // A change at t_ns (never before the one before): the program has run
    // up to t_ns as well.
    void change(std::uint64_t t_ns, std::uint16_t divisor);
    // The program has run up to t_ns: no change comes before it.
    void horizon(std::uint64_t t_ns);
    // The wall clock's moment in the program's time, now: the program may
    // have run ahead of it. Without one, the horizon stands for it.
    void moment(std::uint64_t t_ns);
    // The program waits for a key: until it says otherwise its time follows
    // the wall clock's, and nothing it sounds changes before that moment,
    // so a tone left on plays on through the wait.
    void idle(bool on) { idle_ = on; }
    // The sound starts afresh at t_ns, at the speaker as it is (what came
    // before was not heard).
    void reset(std::uint64_t t_ns, std::uint16_t divisor);

    // n samples for the device; past what the program has run, zeros.
    const std::int16_t* play(std::size_t n);

    // The virtual samples the last play() worked out, the first one's index
    // and their count (skipped silence not among them). Those that were
    // played are the last of them.
    std::uint64_t worked_from() const { return worked_from_; }
    const std::vector<std::int16_t>& worked() const { return worked_; }

    // Nothing to play until the next change.
    bool silent() const { return pending_.empty() && synth_.silent(); }
    int sample_rate() const { return rate_; }

    // For the figures: samples of zeros for want of the program's while a
    // tone sounds, and samples worked out but left unplayed to catch up.
    std::uint64_t starved() const { return starved_; }
    std::uint64_t dropped() const { return dropped_; }

private:
    struct Change {
        std::uint64_t t_ns;
        std::uint16_t divisor;
    };
    std::uint64_t sample_at(std::uint64_t t_ns) const;
    void work_until(std::uint64_t end_sample);

    int rate_;
    std::uint64_t latency_;  // samples
    std::uint64_t max_lag_;  // samples
    SpeakerSynth synth_;
    std::deque<Change> pending_;
    std::uint64_t horizon_ns_ = 0;
    std::uint64_t moment_ns_ = 0, moment_at_ = 0;  // at moment_at_ samples played
    bool moment_known_ = false;
    bool idle_ = false;
    std::uint64_t played_ = 0;
    bool refill_ = false;  // ran dry: plays again once a latency is in hand
    std::uint64_t worked_from_ = 0;
    std::vector<std::int16_t> worked_;
    std::vector<std::int16_t> out_;
    std::uint64_t starved_ = 0, dropped_ = 0;
};

}  // namespace host
