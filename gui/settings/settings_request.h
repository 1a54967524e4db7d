// Changes of the settings that root processes obey (vam.ini and the exclusion list of the
// installed data root, which only root may write), asked of the scan server over its settings
// socket. Free of Qt: the windowed program sends them, the server parses them.
//
// A request is one message: its first line names the file, "vam.ini" or "exclude.lst"; for
// vam.ini every further line is "Key=Value", a key of the settings section to set (every other
// line of the file is kept); for exclude.lst the further lines are the whole new list, one entry
// each. The answer is "ok", or "refused: " and the reason. Lines end at LF.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace settings {

inline constexpr const char* kSettingsRequestOk = "ok";
inline constexpr const char* kSettingsRequestRefused = "refused: ";

using SettingValues = std::vector<std::pair<std::string, std::string>>;

struct SettingsRequest {
    enum class File { Settings, Exclusions };
    File file = File::Settings;
    SettingValues values;              // Settings: the keys to set, in order
    std::vector<std::string> entries;  // Exclusions: the whole list
};

// nullopt when a key, value or entry holds a line end (or a key "="), which would read back as
// other lines.
std::optional<std::string> format_settings_request(const SettingValues& values);
std::optional<std::string> format_exclusion_list_request(const std::vector<std::string>& entries);
// nullopt with the reason for a message that is none of the two.
std::optional<SettingsRequest> parse_settings_request(std::string_view message, std::string* why);

// Sends request to the server listening on socket and waits for its answer, at most a few
// seconds. Empty when the server answered "ok"; otherwise the reason, the server's own or why
// it could not be asked. A server running as an account other than root or our own is not
// asked: it could answer "ok" for a change it never made.
std::string send_settings_request(const std::string& socket, const std::string& request);

}  // namespace settings
