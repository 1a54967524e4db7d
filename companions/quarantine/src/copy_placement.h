// Putting a file into the quarantine folder or back, and making a placed copy the quarantiner's.
#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>

#include "companions/quarantine/src/copy_record.h"
#include "companions/quarantine/src/file_moves.h"
#include "companions/quarantine/src/move_intent.h"
#include "platform/unique_fd.h"

namespace quarantine {

// A copy's bits: its quarantiner's to read and write and nobody else's (the members of a shared
// quarantine are not to read each other's files), with no execute or set-id bits. The record
// keeps the original bits for the restore.
inline constexpr mode_t kCopyBits = 0600;

// Moves (from, from_name), the file `st` describes, to (to, to_name): a rename when both lie on
// one file system and the caller may change the file's mode afterwards, else a copy with bits
// `mode`, owned by `owner` (else by the caller). Never replaces: a taken target throws Refusal
// with `taken_message`. True when renamed.
bool place(const platform::UniqueFd& from, const std::string& from_name, const platform::UniqueFd& to,
           const std::string& to_name, const struct stat& st, mode_t mode, const std::string& taken_message,
           const std::optional<FileOwner>& owner);

// Removes (folder, name) when it still is the file `expected` describes; `path` names it in errors.
void remove_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected,
                  const std::string& path);

// Makes the placed copy (copies, name) the quarantiner's own with exactly kCopyBits, and writes
// its record from `intent`.
void finish_copy(const platform::UniqueFd& copies, const std::string& name, const MoveIntent& intent);

// The size and digest of the copy `st` describes; nullopt when it is not that file any more.
std::optional<CopyContent> content_of(const platform::UniqueFd& copies, const std::string& name, const struct stat& st);

}  // namespace quarantine
