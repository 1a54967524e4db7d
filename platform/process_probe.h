// What a process id stands for: the seam through which the service backends look at running
// processes, with /proc as the real source and a folder tree in tests.
#pragma once
#include <sys/types.h>

#include <string>

namespace platform {

class ProcessProbe {
public:
    virtual ~ProcessProbe() = default;
    // True while `pid` names a process that has not exited; a zombie counts as exited.
    virtual bool alive(pid_t pid) const = 0;
    // True when `pid` is alive and runs the program file `program` (after resolving links).
    virtual bool runs_program(pid_t pid, const std::string& program) const = 0;
};

// Reads <proc_root>/PID/{stat,exe,comm}. The executable link is compared when readable; a
// program that was replaced on disk while running (link ends in " (deleted)") still counts
// as that program. When the link cannot be read (another user's process, e.g. the root
// daemon seen by the windowed program) the command name is compared with the program's file
// name instead, cut to the kernel's 15 characters.
class ProcProbe final : public ProcessProbe {
public:
    explicit ProcProbe(std::string proc_root = "/proc");
    bool alive(pid_t pid) const override;
    bool runs_program(pid_t pid, const std::string& program) const override;

private:
    std::string proc_root_;
};

}  // namespace platform
