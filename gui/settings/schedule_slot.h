// Whether a scheduled scan is due. A system timer starts "vamscan --scheduled" every few minutes;
// each scheduled day has one slot, at the schedule's time, and the scan runs at the first firing
// at or after it, once: the start of the last scheduled run is kept in a stamp file of the data
// root. A slot missed (machine off) runs at the next firing of the same day; a slot of a day gone
// by is not made up for. Times are the machine's local time, to the minute, as the user set them.
#pragma once
#include <chrono>
#include <compare>
#include <optional>
#include <string>
#include <string_view>

#include "gui/settings/scan_schedule.h"

namespace settings {

inline constexpr const char* kScheduledScanStampName = "scheduled-scan.stamp";

// A local date and time to the minute.
struct LocalMinute {
    std::chrono::sys_days day;
    int minute_of_day = 0;
    auto operator<=>(const LocalMinute&) const = default;
};

LocalMinute local_minute(std::chrono::system_clock::time_point when);

// last_run: the stamp, when there is one that reads.
bool scheduled_scan_due(const ScanSchedule& schedule, LocalMinute now, std::optional<LocalMinute> last_run);

// The stamp's text, "2026-12-13 02:00", and back (nullopt for anything else).
std::string stamp_text(LocalMinute when);
std::optional<LocalMinute> parse_stamp(std::string_view text);

}  // namespace settings
