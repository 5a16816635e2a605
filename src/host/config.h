// The emulated PC's settings from the command line: every host starts its
// machine from these.
#pragma once

#include "host/options.h"
#include "shell/platform/machine.h"

namespace host {

// A fixed --time also fixes the calendar day (1996-04-20), so that a run is
// the same on every day it is repeated; without it the host's clock counts.
pc::Config machine_config(const Options& o);

}  // namespace host
