// Ending the processes that run one listed executable.
#pragma once
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

namespace cleaner {

struct EndResult {
    int ended = 0;
    std::vector<std::pair<pid_t, int>> refused;  // pid and errno of each signal the kernel refused
};

// Sends SIGKILL (a threat gets no chance to react) to every process whose /proc/PID/exe is
// exactly `executable`, or "`executable` (deleted)" for a file whose name was removed (or
// replaced) while it runs, except the calling process. The executable of another user's process
// cannot be read; one whose command line names `executable` as its program is never signalled
// on that weaker evidence but listed as refused (EPERM when the kernel would refuse the caller's
// signal, else EACCES). Each process is held by a pidfd while it is checked and signalled, so a
// recycled process id never receives the signal.
EndResult end_processes_running(const std::string& executable);

}  // namespace cleaner
