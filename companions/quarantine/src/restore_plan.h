// What a restore gives back, decided from the copy's record before anything moves. A record
// vouches for a copy only when the copy's owner wrote it and nobody else may change it; a
// whole record must also match the copy's size and SHA-256. Set-id bits come back only from a
// record that vouches, and only onto a file owned by the account (and group) that owned it at
// the move.
#pragma once
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

#include "companions/quarantine/src/copy_record.h"
#include "companions/quarantine/src/file_moves.h"

namespace quarantine {

struct RestorePlan {
    std::string refusal;             // not empty: the copy must not be restored, and why
    mode_t mode = 0;                 // permission bits for the restored file
    std::optional<FileOwner> owner;  // set only for root, who chooses the owner
};

// `record`: the copy's record, if any; `copy`: lstat of the copy; `content`: the copy's size and
// digest (needed for a whole record only); `me`: the restoring account.
RestorePlan plan_restore(const std::optional<CopyRecord>& record, const struct stat& copy,
                         const std::optional<CopyContent>& content, uid_t me);

}  // namespace quarantine
