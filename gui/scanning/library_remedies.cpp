#include "gui/scanning/library_remedies.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "gui/scanning/remediation.h"
#include "platform/rename_no_replace.h"
#include "platform/trusted_folder.h"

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

// The held folder of a detected file and its name there. The scan server read the file by its
// path; between that and the remedy, another account may have swapped a folder of the path for
// a link to a folder of ours holding a file of the same name. Links of other accounts are
// therefore refused on the way, and the remedy acts on the entry of the folder opened.
struct DetectedEntry {
    platform::UniqueFd folder;
    std::string name;
    std::string error;  // why the folder could not be opened
};

DetectedEntry open_detected_entry(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos || slash + 1 == path.size()) return {{}, {}, "the verdict named no file"};
    const std::string folder = slash == 0 ? "/" : path.substr(0, slash);
    DetectedEntry entry{platform::open_folder_through_trusted_links(folder), path.substr(slash + 1), {}};
    if (!entry.folder)
        entry.error = errno == ELOOP ? "its folder is reached through a link of another account" : system_text(errno);
    return entry;
}

}  // namespace

RemedyOutcome delete_detected_file(const std::string& path) {
    if (std::string why = unusable_path(path); !why.empty()) return {false, std::move(why)};
    const DetectedEntry entry = open_detected_entry(path);
    if (!entry.folder) return {false, entry.error};
    if (::unlinkat(entry.folder.get(), entry.name.c_str(), 0) != 0) return {false, system_text(errno)};
    return {true, {}};
}

RemedyOutcome rename_to_blocked(const std::string& path) {
    if (std::string why = unusable_path(path); !why.empty()) return {false, std::move(why)};
    const std::string blocked = path + kBlockedSuffix;
    const DetectedEntry entry = open_detected_entry(path);
    if (!entry.folder) return {false, entry.error};
    const std::string blocked_name = entry.name + kBlockedSuffix;
    const auto renamed =
        platform::rename_no_replace(entry.folder.get(), entry.name.c_str(), entry.folder.get(), blocked_name.c_str());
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
