// The daemon of the application folder (the build tree's build/app/), run without any init
// system: started as a detached process of our own, with its pid file "vams.pid" and its
// log "vams.log" (standard error; vams logs there when run in the foreground) beside it.
//
// State: 4 while the pid file names a live process running this very program, 3 once this
// object has sent it SIGTERM and it has not exited yet, 1 otherwise (no pid file, a stale or
// garbled one); 0 only when the pid file exists but cannot be read.
#pragma once
#include <sys/types.h>

#include <memory>

#include "platform/command_runner.h"
#include "platform/process_probe.h"
#include "platform/service_control.h"

namespace platform {

class StagedServiceControl final : public ServiceControl {
public:
    // `program` is the daemon to run, normally program_root() + "/vams".
    // extra_arguments follow the pid file on vams' command line (a separate instance, say).
    StagedServiceControl(std::string program, std::unique_ptr<CommandRunner> runner,
                         std::unique_ptr<ProcessProbe> probe, std::vector<std::string> extra_arguments = {});

    int current_state() override;
    // Launches `program --foreground --pidfile <folder>/vams.pid` detached and writes the pid
    // file itself at once, so the state reads 4 as soon as start() returns; vams writes the
    // same number again when it gets going.
    bool start() override;
    // Sends SIGTERM to the daemon the pid file names and returns; false with the system's
    // reason when the signal cannot be sent (a daemon another user runs).
    bool stop() override;
    // There is no registry of services here: the display name maps to "vams" alone.
    std::optional<std::string> key_name_from_display_name(std::string_view display) override;
    const std::string& last_error() const override { return last_error_; }

    const std::string& pid_file() const { return pid_file_; }
    const std::string& log_file() const { return log_file_; }

private:
    // The daemon's pid when the pid file names a live process running `program_`.
    std::optional<pid_t> running_daemon();

    std::string program_;
    std::string pid_file_;
    std::string log_file_;
    std::vector<std::string> extra_arguments_;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<ProcessProbe> probe_;
    pid_t stopping_ = -1;
    std::string last_error_;
};

}  // namespace platform
