// Where the windowed program keeps its settings. In the staged build folder the data root is
// the user's own and its vam.ini holds everything, as it always did. Installed, the data root's
// vam.ini is root's (root's processes obey it): the window's own keys then live in the user's
// file, and the keys root obeys are changed by asking the scan server (settings_request.h).
#pragma once
#include <string>

namespace settings {

// True when the data root's settings file is the calling account's own: the file belongs to it,
// or, when there is none, the folder does. A file that cannot be examined is not.
bool settings_file_is_own(const std::string& settings_file);

// The user's own settings file: $XDG_CONFIG_HOME/varnolex/vam.ini, or ~/.config/varnolex/vam.ini
// when that is unset or not an absolute path (the XDG rule); empty when there is no home either.
std::string user_settings_file();

}  // namespace settings
