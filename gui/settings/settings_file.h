// The settings as "Save" writes them into vam.ini, and the file a fresh installation ships:
// the values of "Default", written the same way, so the first scan asks before it acts.
#pragma once
#include <functional>
#include <string>

#include "gui/settings/ini_file.h"
#include "gui/settings/settings_table.h"

namespace settings {

// Sets every setting in the file, in the order "Save" writes them, to value_of's answer.
void write_setting_values(IniFile& file, const std::function<int(Setting)>& value_of);

// The text of a settings file holding the "Default" values.
std::string shipped_settings_text();

}  // namespace settings
