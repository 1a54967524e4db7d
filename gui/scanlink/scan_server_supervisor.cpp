#include "gui/scanlink/scan_server_supervisor.h"

#include "platform/ascii_case.h"

#include "gui/scanlink/version_list_file.h"
#include "platform/component_log.h"

namespace scanlink {
namespace {

bool is_this_machine(std::string_view machine) {
    return machine.empty() || platform::equal_ignoring_ascii_case(machine, "localhost");
}

std::string reason_or(const platform::ServiceControl& control, const char* fallback) {
    return control.last_error().empty() ? std::string(fallback) : control.last_error();
}

}  // namespace

std::string permanent_failure_text() {
    return std::string("Scan Server permanent failure. Please contact support at ") + kSupportAddress +
           "\rWe are sorry for the inconvenience";
}

ScanServerSupervisor::ScanServerSupervisor(platform::ServiceControl& control, SupervisionDialogs& dialogs,
                                           Pauses& pauses, RequestRelinker& link, std::string version_list_path,
                                           Logger log)
    : control_(control),
      dialogs_(dialogs),
      pauses_(pauses),
      link_(link),
      version_list_path_(std::move(version_list_path)),
      log_(log ? std::move(log)
               : Logger([](const std::string& line) { platform::log_component_line("vamgui", line); })) {}

int ScanServerSupervisor::ServiceCurrentState(std::string_view machine, std::string_view key_name) {
    if (!is_this_machine(machine) || !platform::equal_ignoring_ascii_case(key_name, platform::kServiceKeyName))
        return 0;
    const int state = control_.current_state();
    return state >= platform::service_state::kStopped && state <= platform::service_state::kPaused ? state : 0;
}

bool ScanServerSupervisor::ScanServerRunning() {
    return ServiceCurrentState("", kScanServerKeyName) == platform::service_state::kRunning;
}

ScanServerSupervisor::ShowOutcome ScanServerSupervisor::ShowStep() {
    ShowOutcome outcome = ShowOutcome::AlreadyRunning;
    if (!ScanServerRunning()) {
        // The close box counts as No: the user did not ask for a start, so nothing is waited for.
        outcome = dialogs_.ask_error(kRestartQuestionText) == SupervisionDialogs::Answer::Yes ? StartServer()
                                                                                              : ShowOutcome::Declined;
    }
    version_list_.clear();
    try {
        version_list_ = read_version_list(version_list_path_);
    } catch (const std::exception& error) {
        dialogs_.report_error(error.what());
    }
    return outcome;
}

ScanServerSupervisor::ShowOutcome ScanServerSupervisor::StartServer() {
    if (!control_.start()) {
        // A refused start cannot come up; waiting five minutes for it only hides the window.
        log_("could not start the scan server: " + reason_or(control_, "no reason given"));
        dialogs_.show_error(permanent_failure_text());
        return ShowOutcome::PermanentFailure;
    }
    if (!WaitForStart()) {
        dialogs_.show_error(permanent_failure_text());
        return ShowOutcome::PermanentFailure;
    }
    dialogs_.show_information(kStartedText);
    // The link was tried before the server ran.
    Relink();
    return ShowOutcome::Started;
}

ScanServerSupervisor::ShowOutcome ScanServerSupervisor::StartAndLink() {
    if (!ScanServerRunning()) return StartServer();
    Relink();
    return ShowOutcome::AlreadyRunning;
}

bool ScanServerSupervisor::WaitForStart() {
    for (int checks = 0;;) {
        if (ScanServerRunning()) return true;
        pauses_.sleep(kStartCheckInterval);
        if (++checks >= kStartChecks) return false;
    }
}

void ScanServerSupervisor::RestartScanServer(std::chrono::milliseconds pause) {
    if (key_name_.empty()) {
        const auto key = control_.key_name_from_display_name(platform::kServiceDisplayName);
        if (!key)
            throw SupervisionError(
                reason_or(control_, "The specified service does not exist as an installed service."));
        key_name_ = *key;
    }
    dialogs_.service_control_released();
    if (!control_.stop()) throw SupervisionError(reason_or(control_, "The service could not be stopped."));
    pauses_.sleep(pause);
    // A stop that takes longer than the pause would make the start fail; wait for it, bounded.
    // Only while it reads as under way: a daemon running once the stop is over was not stopped,
    // and the start says why at once instead of after the whole wait.
    for (int checks = 0; checks < kStopWaitChecks; ++checks) {
        if (control_.current_state() != platform::service_state::kStopPending) break;
        pauses_.sleep(kStopWaitInterval);
    }
    if (!control_.start()) throw SupervisionError(reason_or(control_, "The service could not be started."));
}

void ScanServerSupervisor::RelinkAfterRestart() {
    dialogs_.service_control_released();
    RelinkRetrying(static_cast<int>(kRelinkWait / kRelinkRetryInterval),
                   "no connection to the scan server within 20 s of its restart");
}

bool ScanServerSupervisor::Relink() {
    return RelinkRetrying(kRelinkAttempts - 1, "no connection to the scan server after re-linking");
}

// Counts retries rather than reading a clock, so the bound is the pauses' own time.
bool ScanServerSupervisor::RelinkRetrying(int retries, const char* failure) {
    if (link_.startconnection()) return true;
    for (int retry = 0; retry < retries; ++retry) {
        pauses_.sleep(kRelinkRetryInterval);
        if (link_.connect_again()) return true;
    }
    log_(failure);
    return false;
}

}  // namespace scanlink
