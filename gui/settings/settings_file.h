// The settings as "Save" writes them into vam.ini, and the file a fresh installation ships:
// the values of "Default", written the same way, so the first scan asks before it acts.
#pragma once
#include <functional>
#include <string>

#include "gui/settings/ini_file.h"
#include "gui/settings/settings_table.h"

namespace settings {

// Which settings a file holds: all of them (the staged folder's vam.ini), the user's own (every
// one root does not obey), or those root obeys.
enum class SettingScope { All, User, Root };

// Sets every setting of the scope in the file, in the order "Save" writes them, to value_of's
// answer.
void write_setting_values(IniFile& file, const std::function<int(Setting)>& value_of,
                          SettingScope scope = SettingScope::All);

bool in_scope(const SettingRow& row, SettingScope scope);

// A setting as the user has it: from own when it holds the key and root does not obey the
// setting (the user's file, installed: settings_layout.h), else from shared (the data root's);
// the row's value for a missing file, key or number.
int read_user_setting(Setting setting, const IniFile& shared, const IniFile& own);

// The text of a settings file holding the "Default" values.
std::string shipped_settings_text();

}  // namespace settings
