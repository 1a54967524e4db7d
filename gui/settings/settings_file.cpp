#include "gui/settings/settings_file.h"

namespace settings {

void write_setting_values(IniFile& file, const std::function<int(Setting)>& value_of) {
    for (const Setting setting : kWriteOrder) {
        const auto& row = row_of(setting);
        if (row.type == SettingType::Boolean)
            file.write_bool(kSettingsSection, row.write_name, value_of(setting) != 0);
        else
            file.write_integer(kSettingsSection, row.write_name, value_of(setting));
    }
}

std::string shipped_settings_text() {
    IniFile file;
    write_setting_values(file, [](Setting setting) { return row_of(setting).after_default; });
    return file.text();
}

}  // namespace settings
