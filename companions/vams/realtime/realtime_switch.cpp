#include "companions/vams/realtime/realtime_switch.h"

#include <unistd.h>

#include "companions/vams/daemon_log.h"
#include "companions/vams/realtime/written_threat_quarantine.h"
#include "gui/scanning/run_exclusions.h"
#include "platform/blocked_notice.h"
#include "platform/escaped_text.h"
#include "platform/mount_selection.h"

namespace vams {
namespace {

// The log line is what the tray notice reads; a program run in a loop must not flood it, nor hide
// what was found in written files.
void log_finding(const RealtimeFinding& finding, const std::string& outcome) {
    const std::string where = platform::escape_control_characters(finding.path);
    const std::string who = " (pid " + std::to_string(finding.pid) + ")";
    if (finding.kind == RealtimeFinding::Kind::Refused)
        log_limited("realtime refusal", LogLevel::Warning,
                    std::string("real-time protection refused to ") + (finding.opening ? "open " : "run ") + where +
                        ": " + finding.detection + who);
    else if (finding.kind == RealtimeFinding::Kind::AllowedBeforeVerdict)
        log_limited("realtime finding", LogLevel::Warning,
                    "real-time protection found " + finding.detection + " in " + where +
                        (finding.opening ? " after it was opened" : " after it ran") + ": its scan outlasted the wait" +
                        who);
    else
        log_limited("realtime finding", LogLevel::Warning,
                    "real-time protection found " + finding.detection + " in written file " + where + who +
                        (outcome.empty() ? "" : ": " + platform::escape_control_characters(outcome)));
}

// "PATH, PATH" for the log.
std::string listed(const std::vector<std::string>& paths) {
    std::string text;
    for (const auto& path : paths) text += (text.empty() ? "" : ", ") + platform::escape_control_characters(path);
    return text;
}

// Told to the user who started the program or opened the file. A user without a resident
// program loses nothing but the notice (the log has it).
void tell_owner(VerdictRoutes& notices, const RealtimeFinding& finding) {
    if (finding.kind != RealtimeFinding::Kind::Refused || !finding.uid) return;
    notices.send(*finding.uid, platform::format_blocked_notice({finding.path, finding.detection,
                                                                finding.opening ? platform::BlockedAccess::Opening
                                                                                : platform::BlockedAccess::Running}));
}

}  // namespace

RealtimeSwitch::RealtimeSwitch(const DaemonOptions& options, SignatureStore& store)
    : options_(options),
      store_(store),
      notices_([instance = options.instance](uid_t uid) { return platform::blocked_notice_socket_name(uid, instance); },
               "notice") {}

RealtimeSwitch::~RealtimeSwitch() = default;

void RealtimeSwitch::apply(const RealtimeChoice& choice) {
    if (!choice.settings_refusal.empty() && (!applied_ || applied_->settings_refusal != choice.settings_refusal))
        log_line(LogLevel::Warning, platform::escape_control_characters(choice.settings_refusal) +
                                        "; real-time protection keeps its built-in defaults");
    quarantine_->store(choice.quarantine);
    const bool was_on = applied_ && applied_->protect;
    const bool rescoped = was_on && !applied_->same_scope(choice);
    applied_ = choice;
    if (!choice.protect) {
        if (!was_on) return;
        running_.reset();  // answers every waiting execution first
        log_line(LogLevel::Info, "real-time protection off, as the settings say");
        return;
    }
    if (!was_on || rescoped) start(choice);
}

void RealtimeSwitch::start(const RealtimeChoice& choice) {
    if (::geteuid() != 0) {
        log_line(LogLevel::Info, "real-time protection is off: it needs the server to run as root");
        return;
    }
    for (const auto& folder : choice.ignored_folders)
        log_line(LogLevel::Warning, "real-time protection ignores the folder \"" +
                                        platform::escape_control_characters(folder) + "\": not an absolute path");
    if (!choice.exclusion_list_error.empty())
        log_line(LogLevel::Warning, platform::escape_control_characters(choice.exclusion_list_error) +
                                        "; real-time protection leaves out only the quarantine");
    RealtimeSettings settings;
    // By default the disks "My Computer" walks, whole; a folder given on the command line
    // watches only its mount.
    settings.watched = choice.folders;
    settings.every_local_disk = choice.folders.empty();
    settings.mark_kind = options_.realtime_paths.empty() ? MarkKind::FileSystem : MarkKind::Mount;
    settings.scope = RealtimeScope(choice.folders, scanning::run_exclusions(options_.data_root, choice.exclusions));
    settings.open_folders = choice.open_folders;
    settings.answer_within = std::chrono::milliseconds(options_.realtime_wait_ms);
    settings.max_file_bytes = std::uint64_t{options_.max_file_size_mib} << 20;
    const auto on_finding = [this, quarantine = quarantine_,
                             data_root = options_.data_root](const RealtimeFinding& finding) {
        const bool move = quarantine->load() && finding.kind == RealtimeFinding::Kind::Written;
        log_finding(finding, move ? quarantine_written_threat(data_root, finding) : std::string());
        tell_owner(notices_, finding);
    };
    auto realtime = std::make_unique<RealtimeProtection>(store_, std::move(settings), on_finding);
    std::string why;
    if (!realtime->start(&why)) {
        // Protection that runs already goes on as it was: watching the old folders beats none.
        log_line(LogLevel::Error, running_ ? "real-time protection cannot follow the changed folders: " + why
                                           : "real-time protection is off: " + why);
        return;
    }
    std::string watched = listed(realtime->watching());
    if (!realtime->scanning_opens().empty())
        watched += "; scanning files opened below " + listed(realtime->scanning_opens());
    // The new group watches before the old one lets go, so nothing slips through between them.
    log_line(LogLevel::Info, running_
                                 ? "real-time protection follows the changed folders or exclusions, watching " + watched
                                 : "real-time protection on, watching " + watched);
    running_ = std::move(realtime);
}

void RealtimeSwitch::databases_changed() {
    if (running_) running_->databases_changed();
}

}  // namespace vams
