// Where the update server is: a built-in address, or the administrator's own in "vam.ini"
// (key "UpdateServer" of the settings section), for a mirror or a test server.
#pragma once
#include <string>

namespace updates {

inline constexpr const char* kDefaultUpdateAddress = "https://update.varnolex.example/public/update/";
inline constexpr const char* kUpdateAddressKey = "UpdateServer";

// The base address every download appends its file name to, "/" added when missing, from the
// key's value: an https address; an address without a scheme, which means https; an http one
// only for a loopback host (127.0.0.0/8, ::1, "localhost"), since elsewhere anyone on the path
// could hold updates back or serve old ones. Anything else is logged and the built-in address
// is used, as it is when the key or the settings file is missing or unreadable.
std::string update_base_address(const std::string& settings_file);

// The same for a value as written; empty when it is refused.
std::string base_address_of(const std::string& configured);

}  // namespace updates
