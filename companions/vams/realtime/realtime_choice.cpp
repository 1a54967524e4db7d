/*
 * Builds a RealtimeChoice from the trusted settings file and the exclusion list in the data root,
 * and command-line options win where they are set. A refused settings file is parsed as empty
 * text, so every key takes its built-in default, and the reason for the refusal is kept for the
 * log.
 */
#include "companions/vams/realtime/realtime_choice.h"

#include <stdexcept>

#include "gui/scanning/exclusions.h"
#include "gui/settings/scan_schedule.h"
#include "platform/ini_file.h"
#include "platform/protection_settings.h"
#include "platform/trusted_file.h"

namespace vams {

RealtimeChoice choose_realtime(const std::string& data_root, const DaemonOptions& options) {
    RealtimeChoice choice;
    const auto settings = platform::read_trusted_file(data_root, platform::kSettingsFileName,
                                                      platform::kMostSettingsFileBytes, options.administrators);
    const bool obeyed = settings.outcome == platform::TrustedRead::Outcome::Read;
    if (!obeyed) choice.settings_refusal = settings.reason;
    const platform::IniFile file = platform::IniFile::parse(obeyed ? settings.text : std::string());
    // value_or: an option given on the command line wins; otherwise the key decides, or its
    // built-in default when the key is missing.
    choice.protect = options.realtime.value_or(file.read_bool(
        platform::kSettingsSection, platform::kRealtimeProtectionKey, platform::kRealtimeProtectionWhenMissing));
    choice.quarantine = options.realtime_quarantine.value_or(file.read_bool(
        platform::kSettingsSection, platform::kRealtimeQuarantineKey, platform::kRealtimeQuarantineWhenMissing));
    // A folder given on the command line outranks the key.
    const auto listed =
        options.realtime_paths.empty()
            ? settings::decode_folder_list(
                  file.read_string(platform::kSettingsSection, platform::kRealtimeFoldersKey).value_or(""))
            : options.realtime_paths;
    const auto opened = settings::decode_folder_list(
        file.read_string(platform::kSettingsSection, platform::kRealtimeOpenFoldersKey).value_or(""));
    // A relative path would mean whatever folder the server started in.
    for (const auto& folder : listed)
        (folder.starts_with('/') ? choice.folders : choice.ignored_folders).push_back(folder);
    // Open folders come only from the settings file; their relative entries join the rejected
    // watched folders in ignored_folders.
    for (const auto& folder : opened)
        (folder.starts_with('/') ? choice.open_folders : choice.ignored_folders).push_back(folder);
    // Only std::runtime_error is caught: its message is kept, and exclusions stays empty because
    // the assignment never ran.
    try {
        choice.exclusions = scanning::read_trusted_exclusion_list(data_root, options.administrators);
    } catch (const std::runtime_error& error) {
        choice.exclusion_list_error = error.what();
    }
    return choice;
}

}  // namespace vams
