#include "gui/updates/update_address.h"

#include <QHostAddress>
#include <QString>
#include <QUrl>

#include "gui/settings/ini_file.h"
#include "gui/settings/settings_table.h"
#include "platform/component_log.h"

namespace updates {

namespace {

bool loopback_host(const QString& host) {
    return host.compare(QStringLiteral("localhost"), Qt::CaseInsensitive) == 0 || QHostAddress(host).isLoopback();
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
    const auto configured =
        settings::IniFile::load(settings_file).read_string(settings::kSettingsSection, kUpdateAddressKey);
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
