#include "gui/scanning/library_remedies.h"

#include <fcntl.h>
#include <unistd.h>

#include "gui/scanning/remediation.h"
#include "platform/rename_no_replace.h"

namespace scanning {
namespace {

bool usable_path(const std::string& path) {
    return !path.empty() && path.find('\0') == std::string::npos;
}

}  // namespace

bool delete_detected_file(const std::string& path) {
    return usable_path(path) && ::unlink(path.c_str()) == 0;
}

bool rename_to_blocked(const std::string& path) {
    if (!usable_path(path)) return false;
    const std::string blocked = path + kBlockedSuffix;
    return static_cast<bool>(platform::rename_no_replace(AT_FDCWD, path.c_str(), AT_FDCWD, blocked.c_str()));
}

std::string LibraryRemedies::find_threat(const std::string& detection_name) {
    return remediation::find_threat(detection_name);
}

std::string LibraryRemedies::clean_infection(const std::string& detection_name) {
    return remediation::clean_infection(detection_name);
}

std::string LibraryRemedies::move_to_quarantine(const std::string& path) {
    return remediation::move_to_quarantine(path);
}

}  // namespace scanning
