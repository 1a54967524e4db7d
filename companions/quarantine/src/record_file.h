// The quarantine's small text records (a copy's mode, an unfinished move): each one file in a
// folder of the quarantine, written whole and synced before anything relies on it.
#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace quarantine {

// Opens the folder `name` in `parent`; when `create`, makes it first with the parent's
// permission bits (sticky and set-group-id included). Null when missing and not `create`. A
// folder of ours that others may write is made sticky.
platform::UniqueFd open_record_folder(const platform::UniqueFd& parent, const char* name, bool create);

// The names in `folder`, "." and ".." left out.
std::vector<std::string> folder_names(const platform::UniqueFd& folder);

// Creates (folder, name) with `text` and permission bits `mode`, synced with its folder; never
// replaces an existing file (EEXIST). A failed write leaves no file.
void write_record_file(const platform::UniqueFd& folder, const std::string& name, std::string_view text, mode_t mode);
// The content of the regular file (folder, name), at most `limit` bytes; nullopt when it is
// missing, not a regular file, unreadable or longer. `st` receives its status when given.
std::optional<std::string> read_record_file(const platform::UniqueFd& folder, const std::string& name,
                                            std::size_t limit, struct stat* st = nullptr);

}  // namespace quarantine
