// The scan server's life: load the databases, serve requests, reload on SIGHUP, stop on SIGTERM.
#pragma once
#include "companions/vams/daemon_options.h"

namespace vams {

// Returns the process exit status. Blocks SIGHUP, SIGTERM and SIGINT in every thread and takes
// them synchronously, so no handler runs inside a scan.
int run_daemon(const DaemonOptions& options);

}  // namespace vams
