// The quarantine index "Quarantine/check_in.txt": one former path per line, no header.
//
// Read: a line ends at CR, LF or CR LF; every line counts, an empty one too; a line break at the
// very end starts no further line. Written: every line is followed by CR LF.
//
// The quarantine library appends to the index and the windowed program's quarantine page
// rewrites it, possibly at the same moment from two processes. Both go through this class, and
// every change happens under one exclusive flock on "check_in.lock" beside the index (the lock
// cannot sit on the index itself: a rewrite renames a new file into its place). A rewrite reads
// the index again under the lock, changes that reading and renames a fully written, synced
// temporary file into place, so lines appended meanwhile survive and a crash leaves either the
// old or the new index. Appends are synced before they return.
//
// Errors throw std::system_error whose what() names the file and the system's reason.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/unique_fd.h"

namespace quarantine {

inline constexpr const char* kIndexName = "check_in.txt";
inline constexpr const char* kLockName = "check_in.lock";
inline constexpr const char* kRewriteName = "check_in.tmp";  // the rewrite's temporary file

std::vector<std::string> split_index_lines(std::string_view text);
// Every line followed by CR LF.
std::string join_index_lines(const std::vector<std::string>& lines);
// The file name of an entry: the text after the last "/" (the whole line when it has none).
std::string_view entry_file_name(std::string_view line);

class QuarantineIndex {
public:
    // `folder` is the quarantine folder; it must exist.
    explicit QuarantineIndex(std::string folder);

    const std::string& index_path() const { return index_path_; }

    // Proof of holding the lock; released when destroyed.
    class Lock {
    public:
        Lock(Lock&&) = default;
        Lock& operator=(Lock&&) = default;
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        ~Lock() = default;

    private:
        friend class QuarantineIndex;
        explicit Lock(platform::UniqueFd fd) : fd_(std::move(fd)) {}
        platform::UniqueFd fd_;
    };
    enum class LockKind { Shared, Exclusive };
    // Blocks until granted. A shared lock is for reading only; when the lock file cannot be
    // opened at all (a reader without write rights, before any writer made it) reading goes
    // ahead unlocked, which is safe because rewrites are atomic renames.
    Lock lock(LockKind kind = LockKind::Exclusive) const;

    // Each of these takes the lock for its own duration.
    // The lines of the index; a missing index throws (errc::no_such_file_or_directory).
    std::vector<std::string> read_lines() const;
    // Appends `line` + CR LF, creating the index when missing.
    void append_line(std::string_view line) const;
    // Remove one line (read-modify-write); false when there is no such line, and then the file
    // is left as it was. Removing by text takes the first line equal to it, which is the
    // safer choice for a caller whose view of the index may be old.
    bool remove_line(std::size_t position) const;
    bool remove_line(std::string_view text) const;

    // The same under a lock the caller already holds, for callers that must keep the index
    // still across several steps (the quarantine library holds it for a whole move).
    std::vector<std::string> read_lines(const Lock&) const;
    // The same, but no lines while there is no index.
    std::vector<std::string> read_lines_if_any(const Lock&) const;
    // Where the index stood before an append, so that undo_append() can put it back.
    struct AppendMark {
        std::uint64_t size = 0;
        bool created = false;  // the append created the index
    };
    // A line holding CR or LF would become several lines and throws std::invalid_argument.
    // When the index does not end with a line break, one is written first so the line stands
    // alone. A failed append leaves the index as it was.
    AppendMark append_line(const Lock&, std::string_view line) const;
    // Puts the index back as it stood at `mark` (cut back, or removed when the append made it).
    void undo_append(const Lock&, const AppendMark& mark) const;
    // Removes the `occurrence`-th line (0: the first) equal to `text`; false when there are fewer.
    bool remove_line(const Lock&, std::string_view text, std::size_t occurrence) const;
    // Replaces the whole index with `lines` through the temporary file and a rename.
    void rewrite(const Lock&, const std::vector<std::string>& lines) const;

private:
    void undo(const AppendMark& mark) const;

    std::string folder_;
    std::string index_path_;
    std::string lock_path_;
    std::string temp_path_;
};

}  // namespace quarantine
