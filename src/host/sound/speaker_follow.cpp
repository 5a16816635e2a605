#include "host/sound/speaker_follow.h"

#include <algorithm>

namespace host {
namespace {
constexpr std::uint64_t kNsPerSecond = 1'000'000'000;
// Behind by this much more than the latency while it sounds (a context
// woken late, a long stall of the program's thread), the sound catches up
// rather than stay late until the next silence.
constexpr int kMaxExtraLagMs = 250;
}  // namespace

SpeakerFollower::SpeakerFollower(int rate, int latency_ms)
    : rate_(std::max(rate, 1000)),
      latency_(static_cast<std::uint64_t>(std::max(latency_ms, 0)) * static_cast<std::uint64_t>(rate_) / 1000),
      max_lag_(latency_ + static_cast<std::uint64_t>(kMaxExtraLagMs) * static_cast<std::uint64_t>(rate_) / 1000),
      synth_(rate_) {}

std::uint64_t SpeakerFollower::sample_at(std::uint64_t t_ns) const {
    // As SpeakerSynth::render_until counts them.
    const auto r = static_cast<std::uint64_t>(rate_);
    return t_ns / kNsPerSecond * r + t_ns % kNsPerSecond * r / kNsPerSecond;
}

void SpeakerFollower::change(std::uint64_t t_ns, std::uint16_t divisor) {
    pending_.push_back({t_ns, divisor});
    horizon(t_ns);
}

void SpeakerFollower::horizon(std::uint64_t t_ns) { horizon_ns_ = std::max(horizon_ns_, t_ns); }

void SpeakerFollower::moment(std::uint64_t t_ns) {
    moment_ns_ = t_ns;
    moment_at_ = played_;
    moment_known_ = true;
}

void SpeakerFollower::reset(std::uint64_t t_ns, std::uint16_t divisor) {
    synth_ = SpeakerSynth(rate_);
    pending_.clear();
    refill_ = false;
    horizon(t_ns);
    // A fresh synth is silent: it skips to here, or to a latency before the
    // program's moment, whichever is first.
    if (divisor) pending_.push_back({t_ns, divisor});
}

void SpeakerFollower::work_until(std::uint64_t end_sample) {
    // As the headless runner feeds its synth: up to each change, then the change.
    while (!pending_.empty() && sample_at(pending_.front().t_ns) < end_sample) {
        synth_.render_until(pending_.front().t_ns, worked_);
        synth_.change(pending_.front().t_ns, pending_.front().divisor);
        pending_.pop_front();
    }
    const std::uint64_t pos = synth_.samples_rendered();
    if (end_sample > pos) synth_.render_samples(static_cast<std::size_t>(end_sample - pos), worked_);
}

const std::int16_t* SpeakerFollower::play(std::size_t n) {
    worked_.clear();
    // Where it should be: a latency behind the program's moment as the wall
    // clock has it (the program may have run ahead of that), never past
    // what the program has run.
    std::uint64_t horizon_ns = horizon_ns_, now_ns = horizon_ns_;
    if (moment_known_) {
        const std::uint64_t since = (played_ - moment_at_) * kNsPerSecond / static_cast<std::uint64_t>(rate_);
        if (idle_) horizon_ns = std::max(horizon_ns, moment_ns_ + since);
        now_ns = std::min(horizon_ns, moment_ns_ + since);
    }
    const std::uint64_t h = sample_at(horizon_ns);
    const std::uint64_t now = sample_at(now_ns);
    const std::uint64_t goal = now > latency_ ? now - latency_ : 0;
    played_ += n;
    std::uint64_t pos = synth_.samples_rendered();
    // Behind in a silence (the start, a key wait, a context that slept):
    // it is cut short, never past the next change.
    if (pos < goal && synth_.silent()) {
        std::uint64_t to = goal;
        if (!pending_.empty()) to = std::min(to, sample_at(pending_.front().t_ns));
        if (to > pos && synth_.skip_silence(static_cast<std::size_t>(to - pos))) pos = to;
    }
    worked_from_ = pos;
    if (goal > pos + max_lag_ - latency_) {
        work_until(goal);
        dropped_ += goal - pos;
        pos = goal;
    }
    // Run dry, it waits for a latency's worth: one gap, not a stutter. In a
    // silence it keeps to the goal: the next sound then starts a latency behind.
    if (refill_ && h >= pos + latency_) refill_ = false;
    const bool hold = synth_.silent() && pos > goal;
    std::size_t take = 0;
    if (!refill_ && !hold) {
        take = static_cast<std::size_t>(std::min<std::uint64_t>(n, h > pos ? h - pos : 0));
        if (take < n) refill_ = true;
    }
    const std::size_t from = worked_.size();
    work_until(pos + take);
    out_.assign(worked_.begin() + static_cast<std::ptrdiff_t>(from), worked_.end());
    out_.resize(n, 0);
    // Zeros in a silence are the silence, and so nearly are they in the
    // last of a tail, which is worked out in full later all the same.
    if (!hold && (!pending_.empty() || !synth_.at_rest())) starved_ += n - take;
    return out_.data();
}

}  // namespace host
