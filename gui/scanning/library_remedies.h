// The program's remedies: the remediation libraries for the cleaner and the quarantine, the
// file system for delete and rename.
#pragma once
#include <string>

#include "gui/scanning/detection_handling.h"

namespace scanning {

// The plain delete of the file at path (a link in its place is removed, never its target).
// Whether a file may be deleted is its folder's matter on Linux, as for `rm`; a read-only
// file in a writable folder is deleted.
RemedyOutcome delete_detected_file(const std::string& path);

// Renames path to path + ".blocked" in the same folder, never replacing a file of that name;
// where the file system cannot rename without replacing, through a hard link. Not done when the
// file could not be given its new name (it then keeps its old one).
RemedyOutcome rename_to_blocked(const std::string& path);

class LibraryRemedies final : public Remedies {
public:
    std::string find_threat(const std::string& detection_name) override;
    std::string clean_infection(const std::string& detection_name) override;
    QuarantineAnswer move_to_quarantine(const std::string& path) override;
    RemedyOutcome delete_file(const std::string& path) override { return delete_detected_file(path); }
    RemedyOutcome rename_blocked(const std::string& path) override { return rename_to_blocked(path); }
};

}  // namespace scanning
