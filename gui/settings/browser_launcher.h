// Opens a web address in the desktop's default browser.
#pragma once
#include <QString>

namespace settings {

// True when the desktop took the address (a browser is set and was started), false when it has
// none to offer or the address is not a valid URL.
bool OpenInBrowser(const QString& address);

}  // namespace settings
