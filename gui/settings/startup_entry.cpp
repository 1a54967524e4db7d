/*
 * Wraps the platform autostart entry. Adding logs the autostart's last error and throws vam::Error
 * on failure. Removing reports each of the three outcomes of remove in a plain message box, and
 * logs the error only for NoAccess.
 */
#include "gui/settings/startup_entry.h"

#include "gui/common/error_report.h"
#include "gui/common/message_boxes.h"
#include "platform/component_log.h"

namespace settings {

void AddStartupEntry(platform::Autostart& autostart, const std::string& name, const std::string& data) {
    if (autostart.add(name, data)) return;
    platform::log_component_line("vamgui", autostart.last_error());
    // The log line is written before the throw, so the system's reason is kept even though the
    // exception carries only the entry name.
    throw vam::Error("Failed to set data for '" + name + "'");
}

void RemoveStartupEntry(platform::Autostart& autostart, const std::string& name) {
    const QString value = QString::fromStdString(name);
    switch (autostart.remove(name)) {
        case platform::Autostart::Removal::Removed:
            vam::MessageBoxes::show(vam::MessageKind::Plain, QStringLiteral("Removed: ") + value);
            return;
        case platform::Autostart::Removal::NotFound:
            vam::MessageBoxes::show(vam::MessageKind::Plain, QStringLiteral("Not found: ") + value);
            return;
        case platform::Autostart::Removal::NoAccess:
            platform::log_component_line("vamgui", autostart.last_error());
            vam::MessageBoxes::show(vam::MessageKind::Plain, QStringLiteral("Key not found"));
            return;
    }
}

}  // namespace settings
