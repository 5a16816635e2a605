// The one interface between the emulated PC and the outside world.
//
// Every call comes from the program's own thread, from inside a service of
// the emulated PC (a delay, a pixel, a key read), never from a destructor:
// due() and key_wait() may throw Halt, and the emulated PC charges every
// cost where that can unwind. The emulated PC never
// starts a thread and never reads the wall clock; a backend that needs to
// pace, pump events or present does so from inside these calls. That keeps
// the game code a plain blocking DOS program that a single-threaded browser
// backend can drive as well.
//
// Units: virtual time is in nanoseconds since the machine started
// (Machine::now_ns); the tone log and the scripts speak microseconds and
// seconds, converted by the backends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <string_view>

namespace pc {

class Machine;

struct Host {
    virtual ~Host() = default;

    // Virtual time has reached the deadline set with Machine::set_deadline(),
    // or the program looks at the input after Machine::call_at_next_look()
    // (Machine::at_look() tells; the deadline stands then). Deliver due input
    // (Machine::type_key, mouse_*), sleep while virtual time is ahead of the
    // wall clock, present, and set the next deadline.
    virtual void due(Machine& m) = 0;

    // getch() found the keyboard buffer empty. Return once a key is in the
    // buffer, letting time pass with Machine::idle_until(), or throw Halt to
    // end the run.
    virtual void key_wait(Machine& m) = 0;

    // The speaker changed at virtual time t_ns: a new PIT divisor, or 0 for
    // silence.
    virtual void speaker(std::uint64_t t_ns, std::uint16_t divisor) = 0;

    // Text the program printed on the console (text mode).
    virtual void console(std::string_view text) = 0;

    // One line for the user about a failure the program's own screen does
    // not explain (a file it could not write: which, where and why), without
    // the newline. Must not throw. By default it goes to stderr.
    virtual void warn(std::string_view line) {
        std::fprintf(stderr, "budkeep: %.*s\n", static_cast<int>(line.size()), line.data());
    }

    // The wall clock's local date and time as YYYYMMDD-HHMMSS, for the name
    // of a file kept for the user to find later: the emulated PC's clock
    // is virtual and may be a recording's. Must not throw. By default the
    // system's clock in its time zone, as the screenshots are named.
    virtual std::string local_stamp() {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        char stamp[32];
        if (!localtime_r(&now, &local) || std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local) == 0)
            return "00000000-000000";
        return stamp;
    }
};

// Thrown to end the program: exit(status) from the game, a closed window,
// or a headless script that has run out. Caught by the executable's main.
struct Halt {
    int status;
    bool by_program = false;  // the program's exit(), not a host ending the run
};

}  // namespace pc
