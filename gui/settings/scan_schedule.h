// The scheduled scan's keys in vam.ini: which folders, on which days, at what time, and what is
// done with a threat found. Free of Qt: vamscan --scheduled reads them, the schedule editor
// writes them, each through the INI module, which keeps every other line of the file.
//
// ScheduleFolders holds the folders separated by ";". A folder name may hold any byte, so "%",
// ";", control characters, and a blank at either end of a name (values are read trimmed) are
// written as "%" and two upper-case hexadecimal digits; a "%" not followed by two hexadecimal
// digits reads as itself. ScheduleDays lists days as "Mon,Tue,Wed,Thu,Fri,Sat,Sun" (any case,
// unknown names ignored), ScheduleTime is "HH:MM" (24 hours), ScheduleAction "Report" or
// "Quarantine". No folders, no day or a time that does not read means no scheduled scan.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "gui/settings/ini_file.h"

namespace settings {

inline constexpr const char* kScheduleFoldersKey = "ScheduleFolders";
inline constexpr const char* kScheduleDaysKey = "ScheduleDays";
inline constexpr const char* kScheduleTimeKey = "ScheduleTime";
inline constexpr const char* kScheduleActionKey = "ScheduleAction";

enum class ScheduleAction { Report, Quarantine };

struct ScanSchedule {
    std::vector<std::string> folders;
    unsigned days = 0;      // bit 0 Monday ... bit 6 Sunday
    int minute_of_day = 0;  // 0 (00:00) to 1439 (23:59)
    ScheduleAction action = ScheduleAction::Report;

    bool operator==(const ScanSchedule&) const = default;
};

inline constexpr unsigned kEveryDay = 0x7f;

std::string encode_folder_list(const std::vector<std::string>& folders);
std::vector<std::string> decode_folder_list(std::string_view text);

// "Mon,Wed" from a mask; the mask of such a list.
std::string day_list_text(unsigned days);
unsigned parse_day_list(std::string_view text);

// "HH:MM"; the minute of the day of such a text, nullopt for anything else.
std::string time_of_day_text(int minute_of_day);
std::optional<int> parse_time_of_day(std::string_view text);

// The schedule of the file; nullopt when it sets no scheduled scan (no folders, no day, or no
// readable time).
std::optional<ScanSchedule> read_scan_schedule(const IniFile& file);
// Writes the four keys into the Settings section, leaving the rest of the file as it is.
void write_scan_schedule(IniFile& file, const ScanSchedule& schedule);

}  // namespace settings
