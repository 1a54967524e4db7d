#include "gui/scanning/library_remedies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "gui/scanning/remediation.h"
#include "platform/rename_no_replace.h"

namespace scanning {
namespace {

// Empty when the path can be handed to the system, else why not.
std::string unusable_path(const std::string& path) {
    if (path.empty()) return "the verdict named no file";
    if (path.find('\0') != std::string::npos) return "the path holds a NUL byte";
    return {};
}

std::string system_text(int error) {
    return std::generic_category().message(error);
}

}  // namespace

RemedyOutcome delete_detected_file(const std::string& path) {
    if (std::string why = unusable_path(path); !why.empty()) return {false, std::move(why)};
    if (::unlink(path.c_str()) != 0) return {false, system_text(errno)};
    return {true, {}};
}

RemedyOutcome rename_to_blocked(const std::string& path) {
    if (std::string why = unusable_path(path); !why.empty()) return {false, std::move(why)};
    const std::string blocked = path + kBlockedSuffix;
    const auto renamed = platform::rename_no_replace(AT_FDCWD, path.c_str(), AT_FDCWD, blocked.c_str());
    if (renamed) return {true, {}};
    if (renamed.error == EEXIST) return {false, "a file named " + blocked + " is already there"};
    return {false, system_text(renamed.error)};
}

std::string LibraryRemedies::find_threat(const std::string& detection_name) {
    return remediation::find_threat(detection_name);
}

std::string LibraryRemedies::clean_infection(const std::string& detection_name) {
    return remediation::clean_infection(detection_name);
}

QuarantineAnswer LibraryRemedies::move_to_quarantine(const std::string& path) {
    std::string reason;
    std::string result = remediation::move_to_quarantine(path, &reason);
    return {std::move(result), std::move(reason)};
}

}  // namespace scanning
