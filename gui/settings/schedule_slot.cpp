/*
 * Turns clock readings into local date-and-minute values and decides from the schedule and the
 * last stamp whether a scheduled scan is due. local_minute supplies "now"; stamp_text writes the
 * value kept after a run, and parse_stamp reads it back as last_run, so both must agree on the
 * "YYYY-MM-DD HH:MM" layout.
 */
#include "gui/settings/schedule_slot.h"

#include <charconv>
#include <cstdio>
#include <ctime>

#include "platform/text_file.h"

namespace settings {

LocalMinute local_minute(std::chrono::system_clock::time_point when) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(when);
    // localtime_r counts years from 1900 and months from 0, hence the +1900 and +1 below; 14:30
    // local gives minute_of_day 870.
    std::tm parts{};
    ::localtime_r(&seconds, &parts);
    const std::chrono::year_month_day date{std::chrono::year(parts.tm_year + 1900),
                                           std::chrono::month(static_cast<unsigned>(parts.tm_mon + 1)),
                                           std::chrono::day(static_cast<unsigned>(parts.tm_mday))};
    return {std::chrono::sys_days(date), parts.tm_hour * 60 + parts.tm_min};
}

bool scheduled_scan_due(const ScanSchedule& schedule, LocalMinute now, std::optional<LocalMinute> last_run) {
    if (schedule.folders.empty()) return false;
    // ISO weekdays run from Monday 1 to Sunday 7, so Monday is bit 0 of days and Sunday bit 6; a
    // Wednesday tests 1 << 2 = 4.
    const unsigned weekday_bit = 1u << (std::chrono::weekday(now.day).iso_encoding() - 1);
    if ((schedule.days & weekday_bit) == 0 || now.minute_of_day < schedule.minute_of_day) return false;
    if (!last_run) return true;
    // A stamp of a day still to come means the clock was set back: it tells nothing of today's
    // slot, and trusting it would stop scheduled scans until that day.
    if (last_run->day > now.day) return true;
    // Due only when the last run started before today's slot. With a 02:00 slot, a stamp of
    // yesterday 02:05 is earlier and the scan runs; a stamp of today 02:03 is not, so it waits for
    // the next scheduled day.
    return *last_run < LocalMinute{now.day, schedule.minute_of_day};
}

std::string stamp_text(LocalMinute when) {
    const std::chrono::year_month_day date(when.day);
    char text[32];
    // Zero-padded fields give 16 characters for four-digit years, the exact length parse_stamp
    // demands.
    std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), when.minute_of_day / 60,
                  when.minute_of_day % 60);
    return text;
}

std::optional<LocalMinute> parse_stamp(std::string_view text) {
    text = platform::trim_blanks(text);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.remove_suffix(1);
    int year = 0;
    unsigned month = 0, day = 0;
    auto number = [&text](std::size_t at, std::size_t length, auto& value) {
        if (text.size() < at + length) return false;
        const auto* first = text.data() + at;
        // from_chars must consume the field's whole width, so extra characters inside a field fail
        // it.
        const auto [end, error] = std::from_chars(first, first + length, value);
        return error == std::errc() && end == first + length;
    };
    if (text.size() != 16 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || !number(0, 4, year) ||
        !number(5, 2, month) || !number(8, 2, day))
        return std::nullopt;
    const std::chrono::year_month_day date{std::chrono::year(year), std::chrono::month(month), std::chrono::day(day)};
    const auto minute = parse_time_of_day(text.substr(11));
    // date.ok() rejects impossible days such as 2025-02-30, which the field checks let through.
    if (!date.ok() || !minute) return std::nullopt;
    return LocalMinute{std::chrono::sys_days(date), *minute};
}

}  // namespace settings
