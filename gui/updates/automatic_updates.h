// Automatic updates, run by the resident program: while " Enable Automatic Updates" is on, the
// update run every "Update Interval(minutes)", headless. The same downloads, signature checks,
// installs and scan server restarts as "Update Now"; its log lines go to the component log, its
// notices to the tray, and a failure is told once through the tray (never in a dialog) until an
// update succeeds again.
//
// One user's resident program may not write an installed data root (it is the product's
// administrators' to change): it then leaves updates to theirs, saying so once in its log.
#pragma once
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "gui/updates/update_run.h"

namespace updates {

// How an automatic update is named in the scan history, where each run gets a record.
inline constexpr const char* kAutomaticUpdateProgram = "guardian (automatic update)";

// The first run waits this long after the resident program starts, out of the logon rush.
inline constexpr std::chrono::minutes kFirstAutomaticUpdateDelay{2};

struct AutomaticUpdateSettings {
    bool enabled = false;
    int interval_minutes = 0;  // below 1: no automatic update
};

// Read anew at every check, so a change saved on the settings page counts at once.
AutomaticUpdateSettings read_automatic_update_settings(const std::string& settings_file);

struct TrayNotice {
    std::string title;
    std::string text;
};

class AutomaticUpdates {
public:
    using Clock = std::chrono::steady_clock;
    // One update run shown on the view given; throws UpdateError when a step fails.
    using RunUpdate = std::function<void(RunView& view)>;

    struct Parts {
        std::string settings_file;
        std::string data_root;
        RunUpdate run_update;
        std::function<void(std::chrono::milliseconds)> wait;  // the run's pauses
        std::function<void(const std::string& line)> log;
    };

    AutomaticUpdates(Parts parts, Clock::time_point started);

    // At every check of the resident program: runs an update when they are on and one is due,
    // and returns what the tray should show. A check that arrives while a run lasts (from the
    // run's own waits) does nothing.
    std::vector<TrayNotice> check(Clock::time_point now);

private:
    bool due(const AutomaticUpdateSettings& settings, Clock::time_point now) const;
    std::vector<TrayNotice> run_once();
    void record(std::chrono::system_clock::time_point start, bool failed) const;

    Parts parts_;
    const Clock::time_point started_;
    std::optional<Clock::time_point> last_attempt_;
    bool running_ = false;
    bool failure_told_ = false;
    bool said_not_writable_ = false;
};

}  // namespace updates
