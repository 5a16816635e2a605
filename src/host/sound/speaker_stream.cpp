#include "host/sound/speaker_stream.h"

#include <algorithm>
#include <cstdlib>

namespace host {

SpeakerStream::SpeakerStream(int sample_rate, Timing timing)
    : rate_(sample_rate), timing_(timing), synth_(sample_rate) {
    pending_.reserve(ring_size);
}

bool SpeakerStream::change(std::uint64_t t_ns, std::uint16_t divisor) {
    const std::size_t w = written_.load(std::memory_order_relaxed);
    if (w - read_.load(std::memory_order_acquire) == ring_size) return false;
    ring_[w & (ring_size - 1)] = {t_ns, divisor};
    written_.store(w + 1, std::memory_order_release);
    quiet_.store(false, std::memory_order_release);
    return true;
}

void SpeakerStream::take_changes() {
    if (pending_head_ == pending_.size()) {
        pending_.clear();
        pending_head_ = 0;
    }
    const std::size_t w = written_.load(std::memory_order_acquire);
    std::size_t r = read_.load(std::memory_order_relaxed);
    for (; r != w; ++r) pending_.push_back(ring_[r & (ring_size - 1)]);
    read_.store(r, std::memory_order_release);
}

std::int64_t SpeakerStream::synth_ns(std::uint64_t sample) const {
    const auto rate = static_cast<std::uint64_t>(rate_);
    return static_cast<std::int64_t>(sample / rate * 1'000'000'000ULL + sample % rate * 1'000'000'000ULL / rate);
}

void SpeakerStream::pull(std::int16_t* out, std::size_t n, std::int64_t wall_ns) {
    // Read first: every change before it is in the ring by then.
    const std::uint64_t horizon = horizon_.load(std::memory_order_acquire);
    take_changes();
    synth_.set_volume(volume_.load(std::memory_order_relaxed));
    const std::uint64_t start = synth_.samples_rendered();
    const std::int64_t span = synth_ns(start + n) - synth_ns(start);
    // Where this take ends in the program's time, as placed so far and as
    // the clock says it should.
    const std::int64_t end = shift_ + synth_ns(start + n);
    const std::int64_t due = wall_ns + clock_.load(std::memory_order_relaxed);
    const std::int64_t lag = due - end;
    const bool waiting = pending_head_ < pending_.size();
    if (synth_.at_rest()) {
        if (!placed_ || quiet_ns_ >= timing_.hold_ns || std::abs(lag) > timing_.jump_ns) {
            // Placed anew, a little behind the clock, unless a sound is
            // already late (the device took nothing for a while), which then
            // plays from its start.
            std::int64_t want = due - timing_.slack_ns / 2;
            if (waiting) {
                const auto first = static_cast<std::int64_t>(pending_[pending_head_].t_ns);
                if (first < want - span) want = std::max(first + span, want - timing_.backlog_ns);
            }
            shift_ += want - end;
            placed_ = true;
        }
    } else if (lag > timing_.backlog_ns) {
        shift_ += lag;
    } else if (horizon < static_cast<std::uint64_t>(INT64_MAX)) {
        // A burst of takes ran past the changes handed over: the rest of the
        // sound is moved back behind them, or its changes would pile up at
        // the start of the takes they come too late for.
        const auto known = static_cast<std::int64_t>(horizon);
        if (end > known + timing_.slack_ns) shift_ += known - end - timing_.slack_ns / 2;
    }

    // The changes due in this take, in the synth's time.
    const std::int64_t stop = shift_ + synth_ns(start + n);
    while (pending_head_ < pending_.size() && static_cast<std::int64_t>(pending_[pending_head_].t_ns) < stop) {
        const Change c = pending_[pending_head_++];
        const std::int64_t t = static_cast<std::int64_t>(c.t_ns) - shift_;
        synth_.change(static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0)), c.divisor);
    }
    bool silent = true;
    if (synth_.skip_silence(n)) {
        // The device's thread wakes for silence as often as for sound.
        std::fill_n(out, n, std::int16_t{0});
    } else {
        buf_.clear();
        synth_.render_samples(n, buf_);
        std::copy(buf_.begin(), buf_.end(), out);
        silent = std::all_of(buf_.begin(), buf_.end(), [](std::int16_t s) { return s == 0; });
    }
    quiet_ns_ = silent && synth_.at_rest() ? std::min(quiet_ns_ + span, timing_.hold_ns) : 0;
    quiet_.store(silent && synth_.at_rest() && pending_head_ == pending_.size() &&
                     read_.load(std::memory_order_relaxed) == written_.load(std::memory_order_acquire),
                 std::memory_order_release);
}

void SpeakerStream::restart() {
    synth_ = SpeakerSynth(rate_);
    synth_.set_volume(volume_.load(std::memory_order_relaxed));
    placed_ = false;
    shift_ = quiet_ns_ = 0;
    quiet_.store(pending_head_ == pending_.size() && read_.load() == written_.load(), std::memory_order_release);
}

}  // namespace host
