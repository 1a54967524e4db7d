/*
 * Builds one icon from the bundled PNG resources, one file per pixel size.
 */
#include "gui/shell/application_icon.h"

QIcon application_icon() {
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/icons/hicolor/%1x%1/apps/varnolex.png").arg(size), QSize(size, size));
    return icon;
}
