// Moving infected files into the quarantine folder of a data root and back, and the entries the
// quarantine page lists, restores and deletes.
//
// The quarantine folder "Quarantine" holds the copies, its index "check_in.txt" one former path
// per line, ".varnolex-modes" a record of each copy (copy_record.h) and ".varnolex-moves" the
// moves not yet complete (move_intent.h). A copy is named after the file (the text after the
// last "/"), or, when that name is taken, the name followed by ".1", ".2" ...; its record names
// the line it belongs to (quarantine_entries.h). Copies and records belong to whoever
// quarantined the file and nobody else may write them; where others may write the folders they
// are sticky. Every operation runs under the index's lock and first settles the moves a crash
// left unfinished, so it never interleaves with another one or with a rewrite of the index.
#pragma once
#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "companions/quarantine/index/quarantine_index.h"
#include "companions/quarantine/src/move_intent.h"
#include "companions/quarantine/src/quarantine_entries.h"
#include "companions/quarantine/src/refusal.h"
#include "platform/unique_fd.h"

namespace quarantine {

inline constexpr const char* kQuarantineFolderName = "Quarantine";

// Names the quarantine folder uses for itself (a copy of that name would destroy them) throw
// Refusal.
void refuse_reserved(const std::string& name);

class QuarantineStore {
public:
    explicit QuarantineStore(const std::string& data_root);

    const std::string& folder() const { return folder_; }

    // Moves the regular file at the full path `path` into quarantine under a copy name of its
    // own, strips its execute bits and appends its path to the index, written without symbolic
    // links (its folder resolved). Returns the copy's path. Throws (Refusal or another
    // std::exception) on any failure, and then the file is where it was and the index as it
    // was: a symbolic link, a name the quarantine keeps for itself, a path holding CR or LF.
    std::string quarantine(const std::string& path) const;

    // Moves the entry `name` of the held `folder` into quarantine as quarantine() does, only while
    // it still is the regular file of `device` and `inode` (the one a caller scanned): whatever
    // was renamed or swapped along the path since, no other file moves. The index line is the
    // folder's path as the descriptor knows it now. Throws Refusal when the entry is another file.
    std::string quarantine_scanned(const platform::UniqueFd& folder, const std::string& name, dev_t device,
                                   ino_t inode) const;

    // Moves the copy back to `former` with its original permission bits. The copy must be one of
    // this quarantine folder's and belong to `former` (its record names it; without a record,
    // its name is the former path's file name), and still be the file its record describes.
    // Never replaces a file that now stands at `former`, never passes a symbolic link on the way
    // there. Throws Refusal and the like when nothing was restored; the index is not touched.
    void restore(const std::string& copy, const std::string& former) const;

    // The API of the quarantine page. Each call reads the index again under the lock and finds
    // the entry by its line, copy and occurrence, never by a position that may be old.
    //
    // The entries in index order. Throws std::system_error naming the index when it is missing
    // or unreadable.
    std::vector<QuarantineEntry> entries() const;
    // Restores `entry` and then takes its line out of the index: "restored", or "not restored: "
    // and the reason, and then the entry and its copy stay as they were. Never throws.
    std::string restore_entry(const QuarantineEntry& entry) const;
    // Deletes `entry`: its copy (unless another line still names the same copy), its record and
    // its line. False when the entry is no longer in the index; nothing changes then. Throws
    // std::system_error when a file cannot be removed or the index cannot be written.
    bool delete_entry(const QuarantineEntry& entry) const;

private:
    // The move itself, from the held parent of the full path `path` whose entry `name` is `st`.
    std::string quarantine_entry(const platform::UniqueFd& parent, const std::string& path, const std::string& name,
                                 const struct stat& st) const;
    // The quarantine folder, made (closed to others) when `create` and missing.
    platform::UniqueFd open_folder_of_copies(bool create) const;
    // Completes or undoes the moves that a crash left unfinished (move_intent.h).
    void settle_unfinished_moves(const platform::UniqueFd& copies, const QuarantineIndex& index,
                                 const QuarantineIndex::Lock& lock) const;
    enum class Settle { kComplete, kUndo };
    void settle_move(const platform::UniqueFd& copies, const QuarantineIndex& index, const QuarantineIndex::Lock& lock,
                     const std::string& copy_name, const MoveIntent& intent, Settle settle) const;
    // The lock held for an operation on entries, with what it found.
    struct Locked {
        platform::UniqueFd copies;
        QuarantineIndex index;
        QuarantineIndex::Lock lock;
        std::vector<QuarantineEntry> entries;
    };
    // With `file_name`, only the entries of lines of that file name (all an operation on one of
    // them needs), else every entry.
    Locked lock_for_entries(const std::optional<std::string_view>& file_name) const;
    // restore() once the lock is held and the copy's name is known.
    void restore_copy(const platform::UniqueFd& copies, const std::string& copy_name, const std::string& former) const;

    std::string folder_;
};

}  // namespace quarantine
