// Moving infected files into the quarantine folder of a data root and back.
//
// The quarantine folder "Quarantine" holds each copy under the file's own name (the text after
// the last "/"), its index "check_in.txt" one former path per line, ".varnolex-modes" a record of
// each copy (copy_record.h) and ".varnolex-moves" the moves not yet complete (move_intent.h).
// Copies and records belong to whoever quarantined the file and nobody else may write them;
// where others may write the folders they are sticky. A whole move or restore runs under the index's lock, so it never
// interleaves with another one or with a rewrite of the index.
#pragma once
#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include "companions/quarantine/index/quarantine_index.h"
#include "companions/quarantine/src/move_intent.h"
#include "platform/unique_fd.h"

namespace quarantine {

inline constexpr const char* kQuarantineFolderName = "Quarantine";

// Why an operation did not happen; what() is a sentence for the log and the result text.
class Refusal : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class QuarantineStore {
public:
    explicit QuarantineStore(std::string data_root);

    const std::string& folder() const { return folder_; }

    // Moves the regular file at the full path `path` into quarantine, strips its execute bits
    // and appends its path to the index, written without symbolic links (its folder resolved).
    // Returns the copy's path. Throws (Refusal or another
    // std::exception) on any failure, and then the file is where it was and the index as it
    // was: a name already held in quarantine or named by an index line, a symbolic link, a
    // name the quarantine keeps for itself, a path holding CR or LF.
    std::string quarantine(const std::string& path) const;

    // Moves the copy back to `former` with its original permission bits. Never replaces a file
    // that now stands at `former`, never passes a symbolic link on the way there; the copy must
    // be one of this quarantine folder's. Throws
    // Refusal and the like when nothing was restored; the index is not touched.
    void restore(const std::string& copy, const std::string& former) const;

private:
    // The quarantine folder, made (closed to others) when `create` and missing.
    platform::UniqueFd open_folder_of_copies(bool create) const;
    // Completes or undoes the moves that a crash left unfinished (move_intent.h).
    void settle_unfinished_moves(const platform::UniqueFd& copies, const QuarantineIndex& index,
                                 const QuarantineIndex::Lock& lock) const;
    enum class Settle { kComplete, kUndo };
    void settle_move(const platform::UniqueFd& copies, const QuarantineIndex& index, const QuarantineIndex::Lock& lock,
                     const std::string& name, const MoveIntent& intent, Settle settle) const;

    std::string folder_;
};

}  // namespace quarantine
