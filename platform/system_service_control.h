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
// While the stop command this object started is still running, the state reads 3 (when it
// can be read at all), even once the daemon has gone: the command still has to clean up, and
// start() refuses until it has.
//
// Start and stop need root. A member of the product's administrators' group runs them through
// sudo without a password (`sudo -n service vams start`, the rule the package installs in
// /etc/sudoers.d/varnolex allows exactly these two); status needs no rights.
//
// Stop: `service vams stop` runs as our child and stop() returns without waiting for it (the
// init script's stop waits for the daemon to exit, as shutdown needs, and so does systemctl).
// current_state() and start() collect it once it has ended. A non-zero exit is the service
// manager's refusal (an ordinary user may not stop a system service): the next start() fails
// with the command's exit status and output, so a restart cannot report a daemon started that
// was never stopped.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/command_runner.h"
#include "platform/process_probe.h"
#include "platform/service_control.h"

namespace platform {

struct SystemServiceSettings {
    std::string service_tool = "/usr/sbin/service";
    std::string init_dir = "/etc/init.d";  // searched for display names
    std::string pid_file = "/run/vams.pid";
    std::string daemon = "/opt/varnolex/vams";  // the program the pid file must name
    // Put before the start and stop commands: {"/usr/bin/sudo", "-n"} for an administrator
    // who is not root, empty otherwise.
    std::vector<std::string> privilege_command;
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
    // True while the stop command runs; once it has ended, keeps its refusal, if any.
    bool stop_in_progress();
    // The command line of a start or stop, with the privilege command before it.
    std::vector<std::string> privileged(const std::string& action) const;
    // "service vams ACTION", as error texts name it ("sudo -n service vams ACTION" through sudo).
    std::string command_text(const std::string& action) const;

    SystemServiceSettings settings_;
    std::unique_ptr<CommandRunner> runner_;
    std::unique_ptr<ProcessProbe> probe_;
    std::unique_ptr<RunningCommand> stop_command_;  // declared after runner_, so it goes first
    std::string stop_refusal_;                      // until start() has told it
    std::string last_error_;
};

}  // namespace platform
