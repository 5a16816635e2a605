// The speaker on its way to a sound device: the program's thread hands over
// its speaker changes, stamped with the program's time, and the device's
// thread synthesises the samples as it takes them. The program never wakes
// to feed the device, and a change is heard one device period after the
// moment it was due, not after a queue of samples made in advance.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "host/sound/speaker_synth.h"

namespace host {

class SpeakerStream {
public:
    struct Timing {
        // A sound that starts after a silence this long is placed anew on the
        // program's clock; within it, the time between two sounds holds to
        // the sample, however early or late the device's takes come.
        std::int64_t hold_ns;
        // Placed, a sound is late by up to this, never early: early, its
        // changes could come too late for their takes.
        std::int64_t slack_ns;
        // A take this far off the clock is a new clock (the program's was
        // anchored anew) or a device that took nothing for a while, not the
        // jitter of its takes.
        std::int64_t jump_ns;
        // A device that took nothing for a while (a stream slow to start)
        // plays what it missed from its start, late by up to this much; the
        // lateness goes in the next silence.
        std::int64_t backlog_ns;
    };
    SpeakerStream(int sample_rate, Timing timing);

    // --- the program's thread; never blocks ---
    // False when the device has not taken the changes for so long that
    // there is no room: the change is lost.
    bool change(std::uint64_t t_ns, std::uint16_t divisor);
    // The program's time is the wall clock plus this.
    void set_clock(std::int64_t program_minus_wall_ns) { clock_.store(program_minus_wall_ns, std::memory_order_relaxed); }
    // Every change before this moment of the program's has been handed
    // over; pc::never while the program waits for a key (nothing comes
    // before it has caught up with the clock).
    void set_horizon(std::uint64_t t_ns) { horizon_.store(t_ns, std::memory_order_release); }

    // 0 to 100, as SpeakerSynth::set_volume; heard from the next take.
    void set_volume(int percent) { volume_.store(percent, std::memory_order_relaxed); }

    // --- the device's thread ---
    // The next n samples, for a take at wall time wall_ns.
    void pull(std::int16_t* out, std::size_t n, std::int64_t wall_ns);

    // Either thread: the last take was silent and nothing waits to be played.
    bool quiet() const { return quiet_.load(std::memory_order_acquire); }

    // Only while no device takes samples: forget the device's place and the
    // sound in flight; changes not taken yet stay.
    void restart();

private:
    struct Change {
        std::uint64_t t_ns;
        std::uint16_t divisor;
    };
    static constexpr std::size_t ring_size = 8192;  // a power of two

    void take_changes();
    std::int64_t synth_ns(std::uint64_t sample) const;

    const int rate_;
    const Timing timing_;

    // Single producer (the program), single consumer (the device).
    std::array<Change, ring_size> ring_{};
    std::atomic<std::size_t> written_{0}, read_{0};
    std::atomic<std::int64_t> clock_{0};
    std::atomic<std::uint64_t> horizon_{UINT64_MAX};
    std::atomic<bool> quiet_{true};
    std::atomic<int> volume_{100};

    // The device's thread only.
    SpeakerSynth synth_;
    std::vector<Change> pending_;  // taken from the ring, not yet due
    std::size_t pending_head_ = 0;
    bool placed_ = false;
    std::int64_t shift_ = 0;  // program time of the synth's time 0
    std::int64_t quiet_ns_ = 0;  // the silence played since the last sound
    std::vector<std::int16_t> buf_;
};

}  // namespace host
