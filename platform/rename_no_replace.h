// Giving a directory entry a new name without ever replacing what already has that name.
#pragma once

namespace platform {

struct NoReplaceRename {
    // The step that failed: the rename itself, or, where the file system has no
    // RENAME_NOREPLACE, the hard link under the new name or the removal of the old name (the
    // new name is then removed again, so the entry keeps its old name only).
    enum class Failure { kNone, kRename, kLink, kUnlink };
    Failure failure = Failure::kNone;
    int error = 0;  // errno of the failed step; EEXIST when the new name is taken

    explicit operator bool() const noexcept { return failure == Failure::kNone; }
};

// renameat2(RENAME_NOREPLACE) of (from_folder, from_name) to (to_folder, to_name); where the
// file system lacks that flag (EINVAL, ENOSYS), link_then_unlink. Folders are descriptors or
// AT_FDCWD. Symbolic links are moved as links, never followed.
NoReplaceRename rename_no_replace(int from_folder, const char* from_name, int to_folder, const char* to_name) noexcept;

// The fallback alone: a hard link fails rather than replace, and the old name goes only once the
// new one holds the entry. Not atomic: a crash in between leaves the entry under both names.
NoReplaceRename link_then_unlink(int from_folder, const char* from_name, int to_folder, const char* to_name) noexcept;

}  // namespace platform
