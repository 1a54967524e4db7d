/*
 * Parses the address strictly and hands only valid absolute URLs to the desktop.
 */
#include "gui/settings/browser_launcher.h"

#include <QDesktopServices>
#include <QUrl>

namespace settings {

bool OpenInBrowser(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    return url.isValid() && !url.isRelative() && QDesktopServices::openUrl(url);
}

}  // namespace settings
