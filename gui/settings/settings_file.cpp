/*
 * Writes the table's settings into an ini file and picks a user's effective value from the shared
 * and own files, both driven by the rows of settings_table.h.
 */
#include "gui/settings/settings_file.h"

namespace settings {

bool in_scope(const SettingRow& row, SettingScope scope) {
    // All takes every row; otherwise a row is Root's exactly when root obeys it and User's exactly
    // when it does not.
    return scope == SettingScope::All || row.obeyed_by_root == (scope == SettingScope::Root);
}

void write_setting_values(IniFile& file, const std::function<int(Setting)>& value_of, SettingScope scope) {
    for (const Setting setting : kWriteOrder) {
        const auto& row = row_of(setting);
        if (!in_scope(row, scope)) continue;
        const int value = value_of(setting);
        // An addition left at its when_missing value is written only if the file already holds the
        // key, so an unchanged one never enters a file that lacked it.
        if (row.written_when_changed && value == row.when_missing && !file.read_string(kSettingsSection, row.read_name))
            continue;
        if (row.type == SettingType::Boolean)
            file.write_bool(kSettingsSection, row.write_name, value != 0);
        else
            file.write_integer(kSettingsSection, row.write_name, value);
    }
}

int read_user_setting(Setting setting, const IniFile& shared, const IniFile& own) {
    const auto& row = row_of(setting);
    const bool own_value = !row.obeyed_by_root && own.read_string(kSettingsSection, row.read_name).has_value();
    const IniFile& file = own_value ? own : shared;
    return row.type == SettingType::Boolean ? file.read_bool(kSettingsSection, row.read_name, row.when_missing != 0)
                                            : file.read_integer(kSettingsSection, row.read_name, row.when_missing);
}

std::string shipped_settings_text() {
    IniFile file;
    // Both additions have after_default equal to when_missing and the file starts empty, so the
    // shipped text holds only the other eight.
    write_setting_values(file, [](Setting setting) { return row_of(setting).after_default; });
    return file.text();
}

}  // namespace settings
