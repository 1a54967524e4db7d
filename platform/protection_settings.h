// The keys of vam.ini that the scan server reads itself, named once for the server and the
// settings page.
#pragma once
#include <cstddef>

namespace platform {

inline constexpr const char* kSettingsFileName = "vam.ini";
// Far beyond any settings file: root's processes read no larger one (platform/trusted_file.h).
inline constexpr std::size_t kMostSettingsFileBytes = 1024 * 1024;
inline constexpr const char* kSettingsSection = "Settings";

// 1: the server refuses threats before they run and scans written files (it must run as root).
inline constexpr const char* kRealtimeProtectionKey = "RealtimeProtection";
inline constexpr bool kRealtimeProtectionWhenMissing = true;
// 1: a threat found in a written file is quarantined, not only reported.
inline constexpr const char* kRealtimeQuarantineKey = "RealtimeQuarantine";
inline constexpr bool kRealtimeQuarantineWhenMissing = false;
// The folders real-time protection watches, ";"-separated as the scheduled scan's folders are
// (settings::encode_folder_list); missing or empty: the local disks whole.
inline constexpr const char* kRealtimeFoldersKey = "RealtimeFolders";
// Folders whose files are scanned before they open (downloads, shares), listed the same way;
// missing or empty: none.
inline constexpr const char* kRealtimeOpenFoldersKey = "RealtimeOpenFolders";

}  // namespace platform
