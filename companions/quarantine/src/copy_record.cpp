/*
 * Turns a copy's record to and from its text form, measures a copy's size and digest, and keeps
 * the record files in the modes folder through CopyRecords. format_copy_record and
 * parse_copy_record handle both kinds of record: a mode line alone, or the mode line followed by
 * five fields in a fixed order. CopyRecords opens the folder once in its constructor, and every
 * method acts on a name relative to that descriptor. exists, remove, load_all and names do nothing
 * or report nothing when that folder is not open.
 */
#include "companions/quarantine/src/copy_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <vector>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/record_file.h"
#include "companions/quarantine/src/sha256.h"

namespace quarantine {
namespace {

// The largest record text load() reads.
constexpr std::size_t kRecordLimit = 8192;

// Succeeds only when the whole non-empty text is one number in `base`. "755" in base 8 gives 493,
// while "75x", "" or a value too big for Number fail.
template <class Number>
bool parse_number(std::string_view text, Number& number, int base = 10) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

// The next line of `text` without its LF; false when no whole line is left.
bool take_line(std::string_view& text, std::string_view& line) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos) return false;
    line = text.substr(0, end);
    text.remove_prefix(end + 1);
    return true;
}

// Reads a "key value" line, where exactly one space must follow the key, so "pathname x" fails for
// the key "path". On failure `text` may already have lost a line, and every caller then gives up.
bool take_field(std::string_view& text, std::string_view key, std::string_view& value) {
    std::string_view line;
    if (!take_line(text, line) || line.size() <= key.size() || line.substr(0, key.size()) != key ||
        line[key.size()] != ' ')
        return false;
    value = line.substr(key.size() + 1);
    return true;
}

// Upper-case digits are rejected.
bool is_sha256_hex(std::string_view text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

}  // namespace

std::string format_copy_record(const CopyRecord& record) {
    char mode[8];
    // Only the twelve permission bits are written, in octal without a leading zero: 0100755 gives
    // "755". That is at most four digits, so eight chars suffice.
    const auto end = std::to_chars(mode, mode + sizeof mode, static_cast<unsigned>(record.mode & 07777), 8).ptr;
    std::string text(mode, end);
    text += '\n';
    // A record without an owner is written as the mode line alone. parse_copy_record reads it back
    // with uid empty.
    if (!record.uid) return text;
    return text + "path " + record.path + "\nowner " + std::to_string(*record.uid) + " " + std::to_string(record.gid) +
           "\nmoved " + std::to_string(record.moved_ns) + "\nsize " + std::to_string(record.content.size) +
           "\nsha256 " + record.content.sha256 + "\n";
}

std::optional<CopyRecord> parse_copy_record(std::string_view text) {
    CopyRecord record;
    std::string_view mode, path, owner, moved, size, digest;
    unsigned bits = 0;
    if (!take_line(text, mode) || !parse_number(mode, bits, 8) || bits > 07777) return std::nullopt;
    record.mode = static_cast<mode_t>(bits);
    // Nothing after the mode line means a first-line-only record, and uid stays empty.
    if (text.empty()) return record;
    uid_t uid = 0;
    // The five fields must come in this order with nothing after the last LF. A missing field, as
    // a crash while writing leaves, rejects the whole record.
    if (!take_field(text, "path", path) || !take_field(text, "owner", owner) || !take_field(text, "moved", moved) ||
        !take_field(text, "size", size) || !take_field(text, "sha256", digest) || !text.empty() || path[0] != '/' ||
        !parse_number(moved, record.moved_ns))
        return std::nullopt;
    // The owner field is "uid gid", split at its first space: "1000 100" gives uid 1000 and gid
    // 100.
    const auto split = owner.find(' ');
    if (split == std::string_view::npos || !parse_number(owner.substr(0, split), uid) ||
        !parse_number(owner.substr(split + 1), record.gid) || !parse_number(size, record.content.size) ||
        !is_sha256_hex(digest))
        return std::nullopt;
    record.uid = uid;
    record.path = path;
    record.content.sha256 = digest;
    return record;
}

// pread from explicit offsets leaves the descriptor's file position untouched. The loop ends at
// the first zero-length read, so the size counts exactly the bytes digested.
CopyContent measure_content(int fd) {
    Sha256 digest;
    CopyContent content;
    std::vector<char> buffer(1 << 16);
    for (off_t offset = 0;;) {
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), offset);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw sys_error("cannot read a quarantined copy");
        if (n == 0) break;
        digest.update(buffer.data(), static_cast<std::size_t>(n));
        offset += n;
        content.size += static_cast<std::uint64_t>(n);
    }
    content.sha256 = digest.finish_hex();
    return content;
}

CopyRecords::CopyRecords(const platform::UniqueFd& quarantine, bool create)
    : folder_(open_record_folder(quarantine, kModesFolderName, create)) {}

void CopyRecords::save(const std::string& name, const CopyRecord& record) const {
    ::unlinkat(folder_.get(), name.c_str(), 0);  // one left by a crash; another user's stays (sticky folder)
    // Readable by the other administrators who list and restore it, writable by its writer only.
    write_record_file(folder_, name, format_copy_record(record), 0644);
}

// A text that fails to parse comes back as nullopt. For a parsed record, the owner and the
// group/other write bits of the record file itself are filled in, so callers can tell who wrote it
// and whether others could change it.
std::optional<CopyRecord> CopyRecords::load(const std::string& name) const {
    struct stat st {};
    const auto text = read_record_file(folder_, name, kRecordLimit, &st);
    auto record = text ? parse_copy_record(*text) : std::nullopt;
    if (record) {
        record->written_by = st.st_uid;
        record->others_may_write = (st.st_mode & (S_IWGRP | S_IWOTH)) != 0;
    }
    return record;
}

std::vector<std::pair<std::string, CopyRecord>> CopyRecords::load_all() const {
    std::vector<std::pair<std::string, CopyRecord>> records;
    if (!folder_) return records;
    for (const auto& name : folder_names(folder_))
        if (auto record = load(name); record && record->uid) records.emplace_back(name, std::move(*record));
    return records;
}

std::vector<std::string> CopyRecords::names() const {
    return folder_ ? folder_names(folder_) : std::vector<std::string>{};
}

bool CopyRecords::exists(const std::string& name) const {
    struct stat st {};
    // Any failure, not only a missing entry, counts as absent. A symbolic link of that name counts
    // as present.
    return folder_ && ::fstatat(folder_.get(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
}

void CopyRecords::remove(const std::string& name) const {
    // Errors, including a missing record, are ignored.
    if (folder_) ::unlinkat(folder_.get(), name.c_str(), 0);
}

}  // namespace quarantine
