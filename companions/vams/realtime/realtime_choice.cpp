#include "companions/vams/realtime/realtime_choice.h"

#include "platform/ini_file.h"
#include "platform/protection_settings.h"

namespace vams {

RealtimeChoice choose_realtime(const std::string& settings_path, const DaemonOptions& options) {
    const platform::IniFile file = platform::IniFile::load(settings_path);
    RealtimeChoice choice;
    choice.protect = options.realtime.value_or(file.read_bool(
        platform::kSettingsSection, platform::kRealtimeProtectionKey, platform::kRealtimeProtectionWhenMissing));
    choice.quarantine = options.realtime_quarantine.value_or(file.read_bool(
        platform::kSettingsSection, platform::kRealtimeQuarantineKey, platform::kRealtimeQuarantineWhenMissing));
    return choice;
}

}  // namespace vams
