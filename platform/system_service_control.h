// The installed daemon, run by the init system as the service "vams" and driven through the
// `service` command, which works with LSB init scripts and with systemd alike.
//
// State: `service vams status` answers with LSB exit codes, checked against the pid file
// (/run/vams.pid) where that tells more:
//   0 running          -> 4; but 1 when the pid file names a process that is not our live
//                         daemon: one that has exited (status checks count a zombie as
//                         running) or another program (a reused pid fools them too). vams and
//                         the init script both remove the pid file on a clean stop, so it
//                         never names a dead process for long.
//   1, 2, 3 not running -> 1 (1 only counts while the init script exists: `service` also
//                         answers 1 for a service it does not know)
//   4 unknown, any other code, or `service` could not be run
//                       -> the pid file alone: our daemon alive -> 4; a dead pid or another
//                          program -> 1; no readable pid file -> 0
// While the stop command this object launched is still running, the state reads 3 (when it
// can be read at all), even once the daemon has gone: the command still has to clean up, and
// start() refuses until it has.
//
// Stop: `service vams stop` is launched detached (the init script's stop waits for the
// daemon to exit, as shutdown needs, and so does systemctl); stop() returns at once. If that
// command then fails, the daemon simply reads as running again.
#pragma once
#include <sys/types.h>

#include <memory>

#include "platform/command_runner.h"
#include "platform/process_probe.h"
#include "platform/service_control.h"

namespace platform {

struct SystemServiceSettings {
    std::string service_tool = "/usr/sbin/service";
    std::string init_dir = "/etc/init.d";  // searched for display names
    std::string pid_file = "/run/vams.pid";
    std::string daemon = "/opt/varnolex/vams";  // the program the pid file must name
};

class SystemServiceControl final : public ServiceControl {
public:
    SystemServiceControl(SystemServiceSettings settings, std::unique_ptr<CommandRunner> runner,
                         std::unique_ptr<ProcessProbe> probe);

    int current_state() override;
    bool start() override;
    bool stop() override;
    // Searches the init scripts folder for the script whose LSB "Short-Description" is
    // `display` and answers its file name (what `service` takes); the first in name order
    // when several match. Packaging leftovers (*.dpkg-*, backups ending in "~", hidden
    // files) are passed over.
    std::optional<std::string> key_name_from_display_name(std::string_view display) override;
    const std::string& last_error() const override { return last_error_; }

private:
    int state_from_pid_file(const std::string& status_problem);
    bool stop_in_progress() const;

    SystemServiceSettings settings_;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<ProcessProbe> probe_;
    pid_t stop_command_ = -1;
    std::string last_error_;
};

}  // namespace platform
