#include "host/signals.h"

#include <signal.h>

#include <initializer_list>

namespace host {

namespace {
volatile sig_atomic_t caught = 0;

void on_signal(int sig) { caught = sig; }
}  // namespace

void catch_stop_signals() {
    struct sigaction sa {};
    sa.sa_handler = on_signal;
    sigemptyset(&sa.sa_mask);
    // SA_RESETHAND: the second one takes the default action, for a program
    // that no longer reaches its host.
    sa.sa_flags = SA_RESETHAND;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool stop_requested() { return caught != 0; }
int stop_signal() { return caught; }

}  // namespace host
