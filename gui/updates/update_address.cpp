/*
 * Works out the base address every download name is appended to: the configured value when it is
 * an https address, or an http one to a loopback host, otherwise the built-in default. Under root
 * the settings file is read only through read_trusted_file, with the administrators group, and a
 * refused read falls back to the default with a log line; other accounts load the file directly. A
 * refused value is logged before the default is used.
 */
#include "gui/updates/update_address.h"

#include <unistd.h>

#include <QHostAddress>
#include <QString>
#include <QUrl>
#include <optional>

#include "gui/settings/ini_file.h"
#include "gui/settings/settings_table.h"
#include "platform/component_log.h"
#include "platform/protection_settings.h"
#include "platform/service_control_factory.h"
#include "platform/trusted_file.h"

namespace updates {

namespace {

// A literal loopback address or the name "localhost"; no other name is resolved.
bool loopback_host(const QString& host) {
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
}

// Root's run installs and starts what it downloads, so root takes the address only from a file
// no other account can change (platform/trusted_file.h); anyone else reads the file as it is.
std::optional<std::string> configured_address(const std::string& settings_file) {
    if (::geteuid() != 0)
        return settings::IniFile::load(settings_file).read_string(settings::kSettingsSection, kUpdateAddressKey);
    // "vam.ini" reads from ".", "/vam.ini" from "/", "/etc/vam/vam.ini" from "/etc/vam"; with no
    // slash, npos + 1 wraps to 0 and the whole string is the file name.
    const auto slash = settings_file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : settings_file.substr(0, slash);
    const auto read =
        platform::read_trusted_file(folder, settings_file.substr(slash + 1), platform::kMostSettingsFileBytes,
                                    platform::group_id(platform::kAdministratorsGroup));
    if (read.outcome == platform::TrustedRead::Outcome::Refused) {
        platform::log_component_line("vamgui", read.reason + "; the update uses the built-in address");
        return std::nullopt;
    }
    return settings::IniFile::parse(read.text).read_string(settings::kSettingsSection, kUpdateAddressKey);
}

}  // namespace

std::string base_address_of(const std::string& configured) {
    std::string address = configured;
    if (address.find("://") == std::string::npos) address = "https://" + address;
    const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
    if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
        return {};
    const QString scheme = url.scheme().toLower();
    if (scheme != QStringLiteral("https") && !(scheme == QStringLiteral("http") && loopback_host(url.host())))
        return {};
    if (address.back() != '/') address += '/';
    return address;
}

std::string update_base_address(const std::string& settings_file) {
    const auto configured = configured_address(settings_file);
    // A missing or empty value takes the default without a log line.
    if (!configured || configured->empty()) return kDefaultUpdateAddress;
    std::string address = base_address_of(*configured);
    if (address.empty()) {
        platform::log_component_line("vamgui", "ignoring " + std::string(kUpdateAddressKey) + "=" + *configured +
                                                   ": not an https address, nor an http one on this machine");
        return kDefaultUpdateAddress;
    }
    return address;
}

}  // namespace updates
