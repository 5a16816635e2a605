// SIGTERM, SIGINT and SIGHUP end the program as closing the window does:
// the handler only raises a flag, which the host turns into pc::Halt at its
// next call, where unwinding is safe. A second signal of the same kind,
// while the first is still unanswered, ends the process at once.
#pragma once

namespace host {

void catch_stop_signals();
bool stop_requested();
// The signal that asked, for the line on stderr; 0 for none.
int stop_signal();

}  // namespace host
