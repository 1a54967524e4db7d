#include "gui/updates/update_address.h"

#include "gui/settings/ini_file.h"
#include "gui/settings/settings_table.h"
#include "platform/component_log.h"

namespace updates {

std::string update_base_address(const std::string& settings_file) {
    const auto configured =
        settings::IniFile::load(settings_file).read_string(settings::kSettingsSection, kUpdateAddressKey);
    if (!configured || configured->empty()) return kDefaultUpdateAddress;
    std::string address = *configured;
    if (address.rfind("http://", 0) != 0 && address.rfind("https://", 0) != 0) {
        platform::log_component_line(
            "vamgui", "ignoring " + std::string(kUpdateAddressKey) + "=" + address + ": not an http or https address");
        return kDefaultUpdateAddress;
    }
    if (address.back() != '/') address += '/';
    return address;
}

}  // namespace updates
