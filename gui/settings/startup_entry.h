// Start at logon of the resident program, as "Save" on the settings page applies it: the
// platform's autostart entry with the page's messages.
#pragma once
#include <string>

#include "platform/autostart.h"

namespace settings {

inline constexpr const char* kStartupEntryName = "VarnolexAV";

// Registers `data` (a full path) under `name`; throws vam::Error "Failed to set data for 'NAME'"
// when the entry cannot be written (the system's reason goes to the log).
void AddStartupEntry(platform::Autostart& autostart, const std::string& name, const std::string& data);
// Removes the registration and tells the user in a plain message box: "Removed: NAME",
// "Not found: NAME", or "Key not found" when the entry may not be changed.
void RemoveStartupEntry(platform::Autostart& autostart, const std::string& name);

}  // namespace settings
