/*
 * Reads the version list into Qt strings, turning the reader's runtime_error into vam::Error with
 * the same message.
 */
#include "gui/shell/version_list.h"

#include <stdexcept>

#include "gui/common/error_report.h"
#include "gui/scanlink/version_list_file.h"

QStringList readVersionList(const std::string& path) {
    QStringList lines;
    try {
        for (const std::string& line : scanlink::read_version_list(path)) lines << QString::fromStdString(line);
    } catch (const std::runtime_error& e) {
        throw vam::Error(e.what());
    }
    return lines;
}
