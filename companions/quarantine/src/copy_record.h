// What the quarantine keeps about each copy for its restore: one small text file per copy, named
// like the copy, in the hidden folder ".varnolex-modes" of the quarantine folder, written by
// whoever quarantined the file and writable by nobody else:
//   755                 the permission bits the file had, octal
//   path /home/u/a.exe  its former path: the index line the copy belongs to
//   owner 1000 1000     the account and group that owned it
//   moved 1712345678123456789   when it was quarantined, nanoseconds since 1970
//   size 12345          the copy's size in bytes
//   sha256 9f43...      the copy's SHA-256, 64 lower-case hexadecimal digits
// A record written before the other lines existed holds the first line only, and belongs to the
// index lines whose file name is the copy's name.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/unique_fd.h"

namespace quarantine {

inline constexpr const char* kModesFolderName = ".varnolex-modes";

struct CopyContent {
    std::uint64_t size = 0;
    std::string sha256;
    bool operator==(const CopyContent&) const = default;
};

struct CopyRecord {
    mode_t mode = 0;
    // Absent in a record of the first-line-only kind.
    std::optional<uid_t> uid;
    gid_t gid = 0;
    std::string path;
    std::int64_t moved_ns = 0;
    CopyContent content;
    // Of the record file itself, filled in by load().
    uid_t written_by = 0;
    bool others_may_write = false;
};

std::string format_copy_record(const CopyRecord& record);
// nullopt for a text that is neither kind of record (a crash while writing it).
std::optional<CopyRecord> parse_copy_record(std::string_view text);

// Size and SHA-256 of the regular file behind `fd`, read from its start.
CopyContent measure_content(int fd);

class CopyRecords {
public:
    // `quarantine` is the open quarantine folder; the records' folder is made when missing,
    // with the same permission bits.
    CopyRecords(const platform::UniqueFd& quarantine, bool create);

    void save(const std::string& name, const CopyRecord& record) const;
    std::optional<CopyRecord> load(const std::string& name) const;
    bool exists(const std::string& name) const;
    // Every whole record, by the name of its copy.
    std::vector<std::pair<std::string, CopyRecord>> load_all() const;
    // The names of the records there are, read from the folder alone.
    std::vector<std::string> names() const;
    void remove(const std::string& name) const;

private:
    platform::UniqueFd folder_;
};

}  // namespace quarantine
