/*
 * Converts the scheduled scan's four vam.ini values between text and ScanSchedule. Folder lists
 * are percent-escaped and joined with ";". Days are a seven-bit mask written as names, and the
 * time is minutes since midnight written as "HH:MM". read_scan_schedule decodes each key and
 * returns nothing when the schedule cannot run; write_scan_schedule encodes each field and writes
 * all four keys.
 */
#include "gui/settings/scan_schedule.h"

#include <array>
#include <charconv>

#include "gui/settings/settings_table.h"
#include "platform/ascii_case.h"
#include "platform/text_file.h"

namespace settings {
namespace {

constexpr std::array<std::string_view, 7> kDayNames{"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
constexpr char kSeparator = ';';

// Escapes each "%", ";" and control byte, but a space or tab only at the first or last byte, where
// trimming on read would lose it: "a b" stays as is while " a" becomes "%20a".
bool needs_escape(std::string_view folder, std::size_t at) {
    const auto byte = static_cast<unsigned char>(folder[at]);
    if (byte == '%' || byte == kSeparator || byte < 0x20 || byte == 0x7f) return true;
    return (byte == ' ' || byte == '\t') && (at == 0 || at + 1 == folder.size());
}

int hex_value(char digit) {
    if (digit >= '0' && digit <= '9') return digit - '0';
    if (digit >= 'A' && digit <= 'F') return digit - 'A' + 10;
    if (digit >= 'a' && digit <= 'f') return digit - 'a' + 10;
    return -1;
}

// A "%" counts as an escape only when two hexadecimal digits follow it; otherwise it is copied as
// is, so "%4" and "%zz" read unchanged, while "%3B" gives ";".
std::string decode_folder(std::string_view text) {
    std::string folder;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            folder += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else {
            folder += text[i];
        }
    }
    return folder;
}

// Exactly two characters, both consumed by from_chars, so "7" or "7a" fails.
bool read_two_digits(std::string_view text, int& value) {
    if (text.size() != 2) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + 2, value);
    return error == std::errc() && end == text.data() + 2;
}

}  // namespace

// Folders are joined with kSeparator between them, and each escaped byte becomes "%" and two
// upper-case hex digits; ";" (0x3B) becomes "%3B". An empty list gives an empty text.
std::string encode_folder_list(const std::vector<std::string>& folders) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string text;
    for (const auto& folder : folders) {
        if (!text.empty()) text += kSeparator;
        for (std::size_t i = 0; i < folder.size(); ++i) {
            if (!needs_escape(folder, i)) {
                text += folder[i];
                continue;
            }
            const auto byte = static_cast<unsigned char>(folder[i]);
            text += '%';
            // The high four bits pick the first digit and the low four bits pick the second.
            text += kHex[byte >> 4];
            text += kHex[byte & 0xf];
        }
    }
    return text;
}

std::vector<std::string> decode_folder_list(std::string_view text) {
    std::vector<std::string> folders;
    // Splits at each ";" before decoding any part, so an escaped "%3B" inside a name never splits
    // it.
    while (!text.empty()) {
        const auto end = text.find(kSeparator);
        const auto part = text.substr(0, end);
        // An empty part (";;", or a trailing ";") names no folder.
        if (!part.empty()) folders.push_back(decode_folder(part));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return folders;
}

// Bit 0 is Mon through bit 6 Sun, and higher bits are ignored; the mask 0x05 gives "Mon,Wed".
std::string day_list_text(unsigned days) {
    std::string text;
    for (std::size_t day = 0; day < kDayNames.size(); ++day) {
        if ((days & (1u << day)) == 0) continue;
        if (!text.empty()) text += ',';
        text += kDayNames[day];
    }
    return text;
}

// Each comma-separated name is trimmed and matched ignoring case, so " mon ,WED" gives 0x05.
// Unknown or repeated names add nothing, and an empty text gives 0.
unsigned parse_day_list(std::string_view text) {
    unsigned days = 0;
    while (true) {
        const auto end = text.find(',');
        const auto name = platform::trim_blanks(text.substr(0, end));
        for (std::size_t day = 0; day < kDayNames.size(); ++day)
            if (platform::equal_ignoring_ascii_case(name, kDayNames[day])) days |= 1u << day;
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return days;
}

// Expects 0 to 1439; for example, 605 gives "10:05".
std::string time_of_day_text(int minute_of_day) {
    const int hours = minute_of_day / 60, minutes = minute_of_day % 60;
    const char text[] = {static_cast<char>('0' + hours / 10), static_cast<char>('0' + hours % 10), ':',
                         static_cast<char>('0' + minutes / 10), static_cast<char>('0' + minutes % 10)};
    return std::string(text, sizeof text);
}

// Requires exactly "HH:MM" with two-digit fields, so "9:05" and "24:00" are refused.
std::optional<int> parse_time_of_day(std::string_view text) {
    int hours = 0, minutes = 0;
    if (text.size() != 5 || text[2] != ':' || !read_two_digits(text.substr(0, 2), hours) ||
        !read_two_digits(text.substr(3), minutes) || hours > 23 || minutes > 59)
        return std::nullopt;
    return hours * 60 + minutes;
}

std::optional<ScanSchedule> read_scan_schedule(const IniFile& file) {
    ScanSchedule schedule;
    schedule.folders = decode_folder_list(file.read_string(kSettingsSection, kScheduleFoldersKey).value_or(""));
    schedule.days = parse_day_list(file.read_string(kSettingsSection, kScheduleDaysKey).value_or(""));
    const auto minute = parse_time_of_day(file.read_string(kSettingsSection, kScheduleTimeKey).value_or(""));
    // A missing key reads as empty text, which gives no folders, no days or no time, so any of the
    // three missing refuses the schedule.
    if (schedule.folders.empty() || schedule.days == 0 || !minute) return std::nullopt;
    schedule.minute_of_day = *minute;
    const auto action = file.read_string(kSettingsSection, kScheduleActionKey).value_or("");
    // Anything but "Quarantine" only reports: a typing error must not move files.
    schedule.action =
        platform::equal_ignoring_ascii_case(action, "Quarantine") ? ScheduleAction::Quarantine : ScheduleAction::Report;
    return schedule;
}

// The action is written as "Quarantine" or "Report", which read_scan_schedule maps back by a
// case-insensitive match.
void write_scan_schedule(IniFile& file, const ScanSchedule& schedule) {
    file.write_string(kSettingsSection, kScheduleFoldersKey, encode_folder_list(schedule.folders));
    file.write_string(kSettingsSection, kScheduleDaysKey, day_list_text(schedule.days));
    file.write_string(kSettingsSection, kScheduleTimeKey, time_of_day_text(schedule.minute_of_day));
    file.write_string(kSettingsSection, kScheduleActionKey,
                      schedule.action == ScheduleAction::Quarantine ? "Quarantine" : "Report");
}

}  // namespace settings
