#include "gui/scanning/library_remedies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "gui/scanning/remediation.h"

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
    if (::renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, blocked.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // No RENAME_NOREPLACE here: a link fails when the name is taken, and the old name goes only
    // once the new one holds the file.
    if (::link(path.c_str(), blocked.c_str()) != 0) return false;
    if (::unlink(path.c_str()) != 0) {
        ::unlink(blocked.c_str());
        return false;
    }
    return true;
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
