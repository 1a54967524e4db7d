/*
 * Runs database updates on a timer with nobody watching. check() reads the update settings again
 * on each call and returns at once unless an update is due and the data root is writable.
 * run_once() then takes the update lock, runs the update through a HeadlessView, adds a history
 * entry and returns the tray notices gathered on the way. The members running_, last_attempt_,
 * said_not_writable_ and failure_told_ carry state from one check to the next, so repeated
 * problems are logged or announced only once in a row.
 */
#include "gui/updates/automatic_updates.h"

#include <unistd.h>

#include <cstring>
#include <exception>

#include "gui/scanning/scan_history.h"
#include "gui/settings/ini_file.h"
#include "gui/settings/settings_file.h"
#include "gui/settings/settings_layout.h"
#include "gui/settings/settings_table.h"
#include "gui/updates/update_error.h"
#include "gui/updates/update_lock.h"

namespace updates {
namespace {

// The update run's view when nobody watches: lines to the log, notices kept for the tray.
class HeadlessView final : public RunView {
public:
    // Holds references only; it lives inside run_once's try block, within the lifetime of both.
    HeadlessView(const AutomaticUpdates::Parts& parts, std::vector<TrayNotice>& notices)
        : parts_(parts), notices_(notices) {}

    void clear_log() override {}
    void append_log(const std::string& line) override { parts_.log("automatic update: " + line); }
    void set_progress(int) override {}
    void set_stop_enabled(bool) override {}
    void show_update_page() override {}
    void show_tray_notice(const std::string& title, const std::string& text) override {
        notices_.push_back({title, text});
    }
    void show_completion() override {}
    void wait(std::chrono::milliseconds duration) override { parts_.wait(duration); }
    // No stop is ever reported, so run_update runs to its end.
    bool stop_requested() const override { return false; }

private:
    const AutomaticUpdates::Parts& parts_;
    std::vector<TrayNotice>& notices_;
};

}  // namespace

// Installed, the user's own file holds what their settings page saved (settings_layout.h).
AutomaticUpdateSettings read_automatic_update_settings(const std::string& settings_file) {
    using settings::Setting;
    const auto shared = settings::IniFile::load(settings_file);
    // When the given file is the user's own, it is not loaded a second time; the user layer is an
    // empty IniFile.
    const auto own = settings::settings_file_is_own(settings_file)
                         ? settings::IniFile()
                         : settings::IniFile::load(settings::user_settings_file());
    return {settings::read_user_setting(Setting::Update, shared, own) != 0,
            settings::read_user_setting(Setting::UpdateInterval, shared, own)};
}

AutomaticUpdates::AutomaticUpdates(Parts parts, Clock::time_point started)
    : parts_(std::move(parts)), started_(started) {}

std::vector<TrayNotice> AutomaticUpdates::check(Clock::time_point now) {
    // A check made while run_once is under way returns no notices and does not count as an
    // attempt.
    if (running_) return {};
    const AutomaticUpdateSettings settings = read_automatic_update_settings(parts_.settings_file);
    if (!due(settings, now)) return {};
    // This is set before the write check, so an unwritable data root or a busy lock is tried again
    // only one interval later.
    last_attempt_ = now;
    if (::access(parts_.data_root.c_str(), W_OK) != 0) {
        if (!said_not_writable_)
            parts_.log("automatic updates left to the product's administrators: this user may not write " +
                       parts_.data_root);
        said_not_writable_ = true;
        return {};
    }
    // Cleared so that a later loss of write access is logged again.
    said_not_writable_ = false;
    return run_once();
}

bool AutomaticUpdates::due(const AutomaticUpdateSettings& settings, Clock::time_point now) const {
    if (!settings.enabled || settings.interval_minutes < 1) return false;
    // Example: with an interval of 60 and the last attempt at t, the update is due from t + 60
    // minutes; before any attempt it is due kFirstAutomaticUpdateDelay after the start.
    const Clock::time_point next = last_attempt_ ? *last_attempt_ + std::chrono::minutes(settings.interval_minutes)
                                                 : started_ + kFirstAutomaticUpdateDelay;
    return now >= next;
}

std::vector<TrayNotice> AutomaticUpdates::run_once() {
    const UpdateLock lock = UpdateLock::try_take(parts_.data_root);
    // Skipped without a notice or a history entry.
    if (lock.outcome() == UpdateLock::Outcome::Busy) {
        parts_.log("automatic update skipped: another update is running");
        return {};
    }
    std::vector<TrayNotice> notices;
    running_ = true;
    std::string failure;
    const auto start = std::chrono::system_clock::now();
    try {
        HeadlessView view(parts_, notices);
        parts_.run_update(view);
    } catch (const std::exception& error) {
        failure = error.what();
    }
    running_ = false;
    // The history entry gets one error for a failed run and none for a good one.
    record(start, !failure.empty());
    if (failure.empty()) {
        failure_told_ = false;
        return notices;
    }
    parts_.log("automatic update failed: " + failure);
    // Every failure is logged, but only the first in a row reaches the tray; notices gathered
    // before the failure are kept.
    if (!failure_told_) notices.push_back({kTrayTitle, "Automatic update failed: " + failure});
    failure_told_ = true;
    return notices;
}

// The history lists each automatic update beside the scans, so a user can see when the
// databases last changed; a history that cannot be written costs only a log line.
void AutomaticUpdates::record(std::chrono::system_clock::time_point start, bool failed) const {
    scanning::ScanRecord entry;
    entry.start = start;
    entry.end = std::chrono::system_clock::now();
    entry.program = kAutomaticUpdateProgram;
    entry.errors = failed ? 1 : 0;
    const std::string path = scanning::own_history_file(parts_.data_root);
    // Zero means the entry was written; any other value is read as an errno code for strerror.
    if (const int error = scanning::append_scan_record(path, entry); error != 0)
        parts_.log("cannot record the automatic update in " + path + ": " + std::strerror(error));
}

}  // namespace updates
