// Where the update server is: a built-in address, or the administrator's own in "vam.ini"
// (key "UpdateServer" of the settings section), for a mirror or a test server.
#pragma once
#include <string>

namespace updates {

inline constexpr const char* kDefaultUpdateAddress = "http://update.varnolex.example/public/update/";
inline constexpr const char* kUpdateAddressKey = "UpdateServer";

// The base address every download appends its file name to: the key's value when it is an http
// or https address (a "/" is added when missing), else the built-in one. A missing or unreadable
// settings file gives the built-in address.
std::string update_base_address(const std::string& settings_file);

}  // namespace updates
