// The page's speaker on the audio thread (web/speaker-worklet.js): the
// desktop's synthesis in a module of its own, with no runtime, fed the
// program's changes and how far it has run. Times come as doubles: whole
// nanoseconds, exact for the first hundred days.
#include <cstdint>
#include <memory>

#include "host/sound/speaker_follow.h"

namespace {
// The program hands its moment over at each turn to the browser, a frame of
// emulated time apart (16.7 ms), a frame ahead of the wall clock at most:
// the sound must play that far behind not to run dry before the next one.
// On top, the audio thread asks for its quanta a device buffer (some 10 ms)
// at a time, and a timer is often a few ms late. 30 ms covers them, about
// the delay the page had when it scheduled the sound itself (20 ms ahead,
// in 10 ms batches).
constexpr int latency_ms = 30;
std::unique_ptr<host::SpeakerFollower> follower;
std::uint64_t ns(double t) { return t > 0 ? static_cast<std::uint64_t>(t) : 0; }
std::uint16_t divisor(int d) { return static_cast<std::uint16_t>(d); }
}  // namespace

extern "C" {

void bk_sw_init(int rate) { follower = std::make_unique<host::SpeakerFollower>(rate, latency_ms); }
void bk_sw_change(double t_ns, int d) { follower->change(ns(t_ns), divisor(d)); }
void bk_sw_horizon(double t_ns) { follower->horizon(ns(t_ns)); }
void bk_sw_moment(double t_ns) { follower->moment(ns(t_ns)); }
void bk_sw_idle(int on) { follower->idle(on != 0); }
void bk_sw_reset(double t_ns, int d) { follower->reset(ns(t_ns), divisor(d)); }
const std::int16_t* bk_sw_play(int n) { return follower->play(static_cast<std::size_t>(n > 0 ? n : 0)); }
int bk_sw_silent() { return follower->silent() ? 1 : 0; }

// What the last play worked out, for the page's test hook.
double bk_sw_worked_from() { return static_cast<double>(follower->worked_from()); }
int bk_sw_worked() { return static_cast<int>(follower->worked().size()); }
const std::int16_t* bk_sw_worked_samples() { return follower->worked().data(); }
double bk_sw_starved() { return static_cast<double>(follower->starved()); }
double bk_sw_dropped() { return static_cast<double>(follower->dropped()); }

}
