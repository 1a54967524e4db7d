/*
 * Runs a daemon as a detached child instead of through an init system, with its pid file and log
 * beside the program. Each public call clears last_error_ first and asks running_daemon(), which
 * believes the pid file only while the probe confirms that pid runs program_. stopping_ keeps the
 * pid this object sent SIGTERM to, so that daemon reads as stop pending and blocks start() until
 * it is gone.
 */
#include "platform/staged_service_control.h"

#include <signal.h>

#include <cerrno>
#include <cstring>
#include <filesystem>

#include "platform/daemon_pid.h"

namespace platform {

StagedServiceControl::StagedServiceControl(std::string program, std::unique_ptr<CommandRunner> runner,
                                           std::unique_ptr<ProcessProbe> probe,
                                           std::vector<std::string> extra_arguments)
    : program_(std::move(program)),
      extra_arguments_(std::move(extra_arguments)),
      runner_(std::move(runner)),
      probe_(std::move(probe)) {
    // For a program "/x/app/vams" both files land in "/x/app".
    const std::string folder = std::filesystem::path(program_).parent_path().string();
    pid_file_ = folder + "/vams.pid";
    log_file_ = folder + "/vams.log";
}

std::optional<pid_t> StagedServiceControl::running_daemon() {
    const PidFileContents pid = read_pid_file(pid_file_);
    // Only an unreadable file is an error; a missing or garbled one just means no daemon, with
    // last_error_ left empty.
    if (pid.status == PidFileContents::Status::Unreadable) last_error_ = pid.error;
    // The probe check keeps a stale pid, since reused by the system for another program, from
    // counting as ours.
    if (pid.status != PidFileContents::Status::Ok || !probe_->runs_program(pid.pid, program_)) return std::nullopt;
    return pid.pid;
}

int StagedServiceControl::current_state() {
    last_error_.clear();
    const auto daemon = running_daemon();
    if (!last_error_.empty()) {
        last_error_ = "Cannot tell whether the scan server runs: " + last_error_;
        return service_state::kUnknown;
    }
    if (!daemon) {
        // Forgets the signalled pid, so a later daemon that happens to get the same pid is not
        // taken for one stopping.
        stopping_ = -1;
        return service_state::kStopped;
    }
    return *daemon == stopping_ ? service_state::kStopPending : service_state::kRunning;
}

bool StagedServiceControl::start() {
    last_error_.clear();
    if (const auto daemon = running_daemon()) {
        // Only a daemon not yet signalled counts as already started.
        if (*daemon != stopping_) return true;
        last_error_ = "The scan server is still stopping; start it again once it has stopped.";
        return false;
    }
    if (!last_error_.empty()) {
        last_error_ = "Cannot start the scan server: " + last_error_;
        return false;
    }
    std::vector<std::string> command{program_, "--foreground", "--pidfile", pid_file_};
    command.insert(command.end(), extra_arguments_.begin(), extra_arguments_.end());
    const LaunchResult launched = runner_->launch_detached(command, log_file_);
    // A pid of zero or less is treated as a failed launch, with launched.error giving the reason.
    if (launched.pid <= 0) {
        last_error_ = "Cannot start the scan server: " + launched.error;
        return false;
    }
    stopping_ = -1;
    // A daemon we could not record could never be stopped from here, so it may not stay.
    if (const std::string problem = write_pid_file(pid_file_, launched.pid); !problem.empty()) {
        ::kill(launched.pid, SIGTERM);
        last_error_ = "Cannot start the scan server: " + problem;
        return false;
    }
    return true;
}

bool StagedServiceControl::stop() {
    last_error_.clear();
    const auto daemon = running_daemon();
    if (!daemon) {
        if (last_error_.empty()) return true;
        last_error_ = "Cannot stop the scan server: " + last_error_;
        return false;
    }
    if (::kill(*daemon, SIGTERM) != 0) {
        last_error_ = "Cannot stop the scan server (process " + std::to_string(*daemon) + "): " + std::strerror(errno);
        return false;
    }
    // Recorded only once the signal went out; the state then reads stop pending until the pid file
    // no longer names a live process.
    stopping_ = *daemon;
    return true;
}

std::optional<std::string> StagedServiceControl::key_name_from_display_name(std::string_view display) {
    last_error_.clear();
    if (same_display_name(display, kServiceDisplayName)) return std::string(kServiceKeyName);
    return std::nullopt;
}

}  // namespace platform
