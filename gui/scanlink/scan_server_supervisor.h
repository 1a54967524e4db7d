// Keeps the scan server running: the check and start before the main window first shows, and
// the restart after an update. Free of Qt: the dialogs and the pauses are interfaces that the
// windowed program implements with message boxes and real sleeps, and tests with scripts.
#pragma once
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "gui/scanlink/request_relinker.h"
#include "platform/service_control.h"

namespace scanlink {

inline constexpr const char* kSupportAddress = "support@varnolex.example";

inline constexpr const char* kRestartQuestionText =
    "Scan server is not responding.\r\rIt is recommended that the Varnolex Antimalware service is "
    "restarted.\rRestart the service now?";
inline constexpr const char* kStartedText = "Scan server successfully started";
// "Scan Server permanent failure. Please contact support at ADDRESS\rWe are sorry for the inconvenience"
std::string permanent_failure_text();

// The key name the show step asks about, as the service manager compares names: without regard
// to ASCII case, so it names platform::kServiceKeyName.
inline constexpr std::string_view kScanServerKeyName = "VAMS";

inline constexpr int kStartChecks = 320;
inline constexpr std::chrono::milliseconds kStartCheckInterval{1000};
// After a start, the scan server takes a moment to open its socket: the re-link tries this
// often, this far apart (about five seconds).
inline constexpr int kRelinkAttempts = 20;
inline constexpr std::chrono::milliseconds kRelinkRetryInterval{250};
// After a restart, the re-link keeps trying, kRelinkRetryInterval apart, for this long at most.
inline constexpr std::chrono::milliseconds kRelinkWait{20'000};
// After the restart's pause, how long a stop may still be under way before the start is tried
// anyway.
inline constexpr int kStopWaitChecks = 300;
inline constexpr std::chrono::milliseconds kStopWaitInterval{100};

// The windowed program's dialogs. Each call returns when the user has closed the dialog.
class SupervisionDialogs {
public:
    enum class Answer { Yes, No, Closed };  // Closed: the close box, neither button

    virtual ~SupervisionDialogs() = default;
    // Error dialog: title "Error", error icon, Yes and No, Yes the default, Escape meaning No.
    virtual Answer ask_error(const std::string& text) = 0;
    // Error dialog with OK.
    virtual void show_error(const std::string& text) = 0;
    // Information dialog (title "Information") with OK.
    virtual void show_information(const std::string& text) = 0;
    // The general error report.
    virtual void report_error(const std::string& text) = 0;
    // The link to the service manager was let go (the update page's progress bar goes to 100).
    virtual void service_control_released() {}
};

// Every wait of the supervision goes through here: the windowed program decides how it waits
// (plain sleeps, or an event loop that keeps the window responsive), tests record the waits.
class Pauses {
public:
    virtual ~Pauses() = default;
    virtual void sleep(std::chrono::milliseconds duration) = 0;
};

// A failing step of the restart; what() is the text for the general error report.
class SupervisionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class ScanServerSupervisor {
public:
    enum class ShowOutcome {
        AlreadyRunning,    // no dialog
        Declined,          // No, Escape or the close box: nothing started
        Started,           // running after the start; success dialog shown, link re-made
        PermanentFailure,  // the start was refused or never came up; failure dialog shown
    };

    using Logger = std::function<void(const std::string& line)>;

    // version_list_path: the data root followed by "installed.txt". log defaults to the
    // "vamgui" component log; it gets the reasons no dialog shows.
    ScanServerSupervisor(platform::ServiceControl& control, SupervisionDialogs& dialogs, Pauses& pauses,
                         RequestRelinker& link, std::string version_list_path, Logger log = {});

    // The service's state code (0 when unreadable, 4 running). machine: empty or "localhost"
    // for this machine; another machine, or another service than the scan server, reads 0.
    int ServiceCurrentState(std::string_view machine, std::string_view key_name);
    bool ScanServerRunning();

    // Before the main window first shows: check, offer the start, wait for it (320 checks a
    // second apart), re-link, then read the version list (a failure goes to the error report
    // and leaves the list empty).
    ShowOutcome ShowStep();
    const std::vector<std::string>& version_list() const { return version_list_; }

    // The user asked for the start (the scan page's offer when there is no connection): start
    // without asking, wait for it as the show step does, say how it went, and re-link.
    ShowOutcome StartAndLink();

    // After an update: find the service by its display name, stop it, sleep the pause, wait
    // (bounded) for the stop to finish, start it. Throws SupervisionError at a failing step,
    // a stop the service manager refused included.
    void RestartScanServer(std::chrono::milliseconds pause);
    // Releases the service control and re-makes the link as soon as the restarted server
    // answers: startconnection, then connect retries for 20 s at most.
    void RelinkAfterRestart();

    // startconnection, then connect retries for about five seconds; true once connected.
    bool Relink();

private:
    ShowOutcome StartServer();
    bool WaitForStart();
    bool RelinkRetrying(int retries, const char* failure);

    platform::ServiceControl& control_;
    SupervisionDialogs& dialogs_;
    Pauses& pauses_;
    RequestRelinker& link_;
    const std::string version_list_path_;
    const Logger log_;
    std::vector<std::string> version_list_;
    std::string key_name_;  // looked up by the first restart, kept for later ones
};

}  // namespace scanlink
