// Removing one listed file without ever following a symbolic link: every folder on the way is
// opened relative to the one before with O_NOFOLLOW, and the file is removed with unlinkat() on
// its parent's descriptor, so a link planted anywhere on the path cannot turn the removal
// towards another file.
#pragma once
#include <string>

namespace cleaner {

enum class RemoveOutcome { Removed, Absent, SymlinkOnTheWay, NotRegularFile, Failed };

struct RemoveResult {
    RemoveOutcome outcome;
    int error = 0;  // errno when Failed
};

// `path` must be a full path in listed form (see is_listed_path_form).
RemoveResult remove_listed_file(const std::string& path);

}  // namespace cleaner
