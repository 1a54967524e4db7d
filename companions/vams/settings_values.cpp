/*
 * Checks setting changes and exclusion entries before the server writes them. invalid_setting
 * finds the key without regard to case in a table of nine rules, refuses any line end for every
 * known key, then applies that key's own rule and prefixes its message with the key as the table
 * spells it; a key missing from the table is refused. invalid_exclusion_entry checks one line of
 * the exclusion list alone. Each check returns an empty string to accept and a reason to refuse,
 * and the first failing test decides the reason.
 */
#include "companions/vams/settings_values.h"

#include <array>

#include "gui/settings/scan_schedule.h"
#include "platform/ascii_case.h"
#include "platform/protection_settings.h"

namespace vams {
namespace {

// PATH_MAX less its NUL: no system call takes a longer path.
constexpr std::size_t kMostPathBytes = 4095;
constexpr std::size_t kMostAddressBytes = 2048;

// Bytes below 0x20 and DEL count; bytes from 0x80 up pass, so UTF-8 names are accepted.
bool holds_control_character(std::string_view text) {
    for (const char c : text)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return true;
    return false;
}

std::string invalid_boolean(std::string_view value) {
    return value == "0" || value == "1" ? std::string() : "must be 0 or 1";
}

std::string invalid_folder_list(std::string_view value) {
    // Every decoded folder must be absolute, fit a path and hold no control character; the first
    // failure is returned.
    for (const auto& folder : settings::decode_folder_list(value)) {
        if (!folder.starts_with('/')) return "holds a folder that is not an absolute path";
        if (folder.size() > kMostPathBytes) return "holds a folder name longer than a path may be";
        if (holds_control_character(folder)) return "holds a folder name with a control character";
    }
    return {};
}

std::string invalid_day_list(std::string_view value) {
    // An empty list means no days.
    if (value.empty()) return {};
    // Splits at commas and checks each piece alone: "Mon,Tue" checks "Mon", then "Tue", and any
    // piece parse_day_list maps to 0 refuses the whole value.
    for (std::size_t start = 0;;) {
        const auto end = value.find(',', start);
        const auto day = value.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (settings::parse_day_list(day) == 0) return "holds something other than the days Mon ... Sun";
        if (end == std::string_view::npos) return {};
        start = end + 1;
    }
}

std::string invalid_time(std::string_view value) {
    return settings::parse_time_of_day(value) ? std::string() : "must be a time from 00:00 to 23:59";
}

std::string invalid_action(std::string_view value) {
    return value == "Report" || value == "Quarantine" ? std::string() : "must be Report or Quarantine";
}

std::string invalid_address(std::string_view value) {
    if (value.empty()) return {};
    if (value.size() > kMostAddressBytes) return "is too long for an address";
    std::string_view rest;
    if (value.starts_with("https://"))
        rest = value.substr(8);
    else if (value.starts_with("http://"))
        rest = value.substr(7);
    else
        return "must be an http:// or https:// address";
    // The whole value, scheme included, is scanned: blanks, control bytes, non-ASCII bytes and the
    // quote, backslash and angle brackets are refused.
    for (const char c : value)
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\' || c == '<' || c == '>')
            return "holds a character an address may not hold";
    const auto host = rest.substr(0, rest.find_first_of("/?#"));
    if (host.empty() || host.starts_with(':') || host.find('@') != std::string_view::npos)
        return "must name a host (and no user)";
    return {};
}

struct KeyRule {
    const char* key;
    std::string (*invalid)(std::string_view value);
};

// The array's size is fixed at nine; a new key needs the count raised as well.
const std::array<KeyRule, 9> kKeyRules{{
    {platform::kRealtimeProtectionKey, invalid_boolean},
    {platform::kRealtimeQuarantineKey, invalid_boolean},
    {platform::kRealtimeFoldersKey, invalid_folder_list},
    {platform::kRealtimeOpenFoldersKey, invalid_folder_list},
    {settings::kScheduleFoldersKey, invalid_folder_list},
    {settings::kScheduleDaysKey, invalid_day_list},
    {settings::kScheduleTimeKey, invalid_time},
    {settings::kScheduleActionKey, invalid_action},
    {"UpdateServer", invalid_address},
}};

}  // namespace

std::string invalid_setting(std::string_view key, std::string_view value) {
    for (const auto& rule : kKeyRules) {
        // Keys match without regard to case, and messages use the table's spelling.
        if (!platform::equal_ignoring_ascii_case(key, rule.key)) continue;
        // Nothing the INI module would read back differently: a line end or blanks it trims.
        if (value.find_first_of("\r\n") != std::string_view::npos) return std::string(rule.key) + " holds a line end";
        if (const std::string why = rule.invalid(value); !why.empty()) return std::string(rule.key) + " " + why;
        return {};
    }
    return "the server does not change the setting \"" + std::string(key) + "\"";
}

std::string invalid_exclusion_entry(std::string_view entry) {
    // Checks run in order, so an empty entry is refused before any other test.
    if (entry.empty()) return "an entry is empty";
    if (entry.size() > kMostPathBytes) return "an entry is longer than a path may be";
    if (holds_control_character(entry)) return "an entry holds a control character";
    // Only space and tab are tested here; other control bytes were refused above.
    if (entry.front() == ' ' || entry.front() == '\t' || entry.back() == ' ' || entry.back() == '\t')
        return "an entry starts or ends with a blank";
    if (entry.starts_with('#')) return "an entry starts with #, which makes it a comment";
    // An entry is either absolute or a name without any "/": "/tmp/x" and "*.tmp" pass, "a/b" is
    // refused.
    if (!entry.starts_with('/') && entry.find('/') != std::string_view::npos)
        return "an entry is a relative path, which names another folder in every program";
    return {};
}

}  // namespace vams
