// The tray notice of a scheduled scan that found threats: at each check the resident program
// looks at the newest scheduled scan of the history, and tells of it once, when it found
// something and ended at most kScheduledNoticeFreshness before the check (so a user logging on
// in the morning learns of the night's scan, but not of last week's at every logon).
#pragma once
#include <sys/types.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "companions/guardian/guardian_monitor.h"
#include "gui/scanning/scan_history.h"

namespace guardian {

inline constexpr std::chrono::hours kScheduledNoticeFreshness{24};

// The decision over records already read, oldest first; `told_start` is the start of the newest
// scheduled run already looked at, and is updated.
std::optional<Notice> scheduled_scan_notice(const std::vector<scanning::ScanRecord>& records,
                                            std::optional<std::chrono::system_clock::time_point>& told_start,
                                            std::chrono::system_clock::time_point now);

// The same over the history file, read again only when it changed since the last check; a
// history that cannot be read gives no notice.
class ScheduledScanNotices {
public:
    explicit ScheduledScanNotices(std::string history_path) : history_path_(std::move(history_path)) {}

    std::optional<Notice> check(std::chrono::system_clock::time_point now);

private:
    struct FileState {
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        std::int64_t modified_ns = 0;
        bool operator==(const FileState&) const = default;
    };

    std::string history_path_;
    std::optional<FileState> read_state_;
    std::optional<std::chrono::system_clock::time_point> told_start_;
};

}  // namespace guardian
