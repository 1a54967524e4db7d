/*
 * Decides the scheduled-scan notice from the newest scheduled record of the history, and rereads
 * the history file only when its stat identity changes.
 */
#include "companions/guardian/scheduled_scan_notice.h"

#include <sys/stat.h>

#include <exception>

namespace guardian {

std::optional<Notice> scheduled_scan_notice(const std::vector<scanning::ScanRecord>& records,
                                            std::optional<std::chrono::system_clock::time_point>& told_start,
                                            std::chrono::system_clock::time_point now) {
    // Walks from the end, so only the newest scheduled record decides; if it started at or before
    // told_start, nothing is new.
    for (auto record = records.rbegin(); record != records.rend(); ++record) {
        if (record->program != scanning::kScheduledScanProgram) continue;
        if (told_start && record->start <= *told_start) return std::nullopt;
        // told_start moves on even when no notice follows, so each run is looked at only once.
        told_start = record->start;
        const auto found = record->detections.size();
        if (found == 0 || now - record->end > kScheduledNoticeFreshness) return std::nullopt;
        return Notice{"Varnolex Antimalware",
                      "Scheduled scan found " + std::to_string(found) + (found == 1 ? " threat." : " threats.")};
    }
    return std::nullopt;
}

std::optional<Notice> ScheduledScanNotices::check(std::chrono::system_clock::time_point now) {
    struct stat status {};
    if (::stat(history_path_.c_str(), &status) != 0) return std::nullopt;
    // Device, inode, size and modification time in nanoseconds together, so a file that is
    // replaced or rewritten in place counts as changed.
    const FileState state{status.st_dev, status.st_ino, status.st_size,
                          std::int64_t{status.st_mtim.tv_sec} * 1'000'000'000 + status.st_mtim.tv_nsec};
    if (read_state_ == state) return std::nullopt;
    try {
        const auto records = scanning::read_scan_history(history_path_);
        read_state_ = state;
        return scheduled_scan_notice(records, told_start_, now);
    } catch (const std::exception&) {
        return std::nullopt;  // read again at the next check
    }
}

}  // namespace guardian
