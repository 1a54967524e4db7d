// The settings of vam.ini in one table: how each is named in the file, its type, its value when
// the file lacks it, its value after "Default", and the range its control keeps. Loading, saving
// and "Default" walk this table; nothing else names a key.
//
// The first eight are the product's own; "ScanPace" (see ScanPace in gui/scanning/scan_run.h)
// and "RealtimeProtection" (read by the scan server itself, see platform/protection_settings.h)
// are additions, written only once they differ from their defaults or the file has them, so a
// file saved by someone who never changed them holds exactly the eight.
#pragma once
#include <array>

#include "platform/protection_settings.h"

namespace settings {

using platform::kSettingsFileName;
using platform::kSettingsSection;

enum class Setting {
    ScanFiles,
    Action,
    AutoStart,
    Update,
    UpdateInterval,
    Heuristics,
    Transparency,
    MaxFileSize,
    ScanPace,
    RealtimeProtection,
};
enum class SettingType { Integer, Boolean };

struct SettingRow {
    Setting setting;
    const char* read_name;   // names match without regard to case, so both spellings
    const char* write_name;  // of the start-at-logon key name the same entry
    SettingType type;
    int when_missing;
    int after_default;
    int minimum;  // the range the control keeps; minimum == maximum: any value
    int maximum;
    bool written_when_changed = false;  // an addition: see above
    // The scan server, running as root, acts on it: installed, it is changed only through the
    // server, and it is never one of the user's own settings (settings_layout.h).
    bool obeyed_by_root = false;
};

// In the order LoadSettings reads them.
inline constexpr int kRealtimeProtectionDefault = platform::kRealtimeProtectionWhenMissing ? 1 : 0;

inline constexpr std::array<SettingRow, 10> kSettingRows{{
    {Setting::ScanFiles, "ScanFiles", "ScanFiles", SettingType::Integer, 1, 1, -1, 2},
    {Setting::Action, "Action", "Action", SettingType::Integer, 1, 5, -1, 5},
    {Setting::AutoStart, "AutoStart", "Autostart", SettingType::Boolean, 1, 1, 0, 1},
    {Setting::Update, "Update", "Update", SettingType::Boolean, 1, 1, 0, 1},
    {Setting::UpdateInterval, "UpdateInterval", "UpdateInterval", SettingType::Integer, 60, 60, 0, 0},
    {Setting::Heuristics, "Heuristics", "Heuristics", SettingType::Integer, 1, 1, 0, 4},
    {Setting::Transparency, "Transparency", "Transparency", SettingType::Integer, 240, 240, 5, 255},
    {Setting::MaxFileSize, "MaxFileSize", "MaxFileSize", SettingType::Integer, 100, 100, 1, 1000},
    {Setting::ScanPace, "ScanPace", "ScanPace", SettingType::Integer, 0, 0, 0, 1, true},
    {Setting::RealtimeProtection, platform::kRealtimeProtectionKey, platform::kRealtimeProtectionKey,
     SettingType::Boolean, kRealtimeProtectionDefault, kRealtimeProtectionDefault, 0, 1, true, true},
}};

// The order "Save" writes them in.
inline constexpr std::array<Setting, 10> kWriteOrder{
    Setting::ScanFiles,          Setting::Action,      Setting::UpdateInterval,
    Setting::Heuristics,         Setting::AutoStart,   Setting::Update,
    Setting::Transparency,       Setting::MaxFileSize, Setting::ScanPace,
    Setting::RealtimeProtection,
};

constexpr const SettingRow& row_of(Setting setting) {
    for (const auto& row : kSettingRows)
        if (row.setting == setting) return row;
    return kSettingRows.front();  // unreachable: every setting has a row
}

}  // namespace settings
