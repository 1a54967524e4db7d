/*
 * Every change to the index is made under a flock on the separate lock file. Appends go onto the
 * end through O_APPEND and are fsynced. Each append yields an AppendMark, which lets a failed
 * append be cut back, or lets a file the append created be deleted. Rewrites write a temporary
 * file with the old index's mode, fsync it, rename it over the index and sync the folder so that
 * the rename itself is durable. Index opens refuse a symbolic link, and reading and appending also
 * reject a file that is not regular.
 */
#include "companions/quarantine/index/quarantine_index.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include "companions/quarantine/index/system_errors.h"
#include "platform/text_file.h"
#include "platform/write_all.h"

namespace quarantine {
namespace {

// Read and write for owner and group only.
constexpr mode_t kFileMode = 0660;  // the folder, closed to others, guards it further

// An fsync of the directory makes a create, unlink or rename in it durable. EINVAL, from file
// systems that cannot sync directories, is tolerated, and a folder that cannot be opened is
// skipped.
void sync_folder(const std::string& folder) {
    const platform::UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd && ::fsync(fd.get()) != 0 && errno != EINVAL) throw sys_error("cannot sync " + folder);
}

platform::UniqueFd open_index(const std::string& path, int flags) {
    // O_NONBLOCK keeps the open from hanging on a FIFO placed at the path.
    return platform::UniqueFd(::open(path.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK));
}

// The whole file behind fd from its current offset.
std::string read_all(int fd, const std::string& what) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw sys_error(what);
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

void check_regular(const platform::UniqueFd& fd, const std::string& path) {
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw sys_error("cannot read " + path);
    if (!S_ISREG(st.st_mode)) throw sys_error("cannot use " + path, EINVAL);
}

}  // namespace

std::vector<std::string> split_index_lines(std::string_view text) {
    return platform::split_text_lines(text);
}

std::string join_index_lines(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text.append(line).append("\r\n");
    return text;
}

// For example, "/home/u/x.exe" gives "x.exe" and "x" gives "x".
std::string_view entry_file_name(std::string_view line) {
    const auto slash = line.rfind('/');
    return slash == std::string_view::npos ? line : line.substr(slash + 1);
}

// The later initializers read folder_, which works only because folder_ is declared first.
QuarantineIndex::QuarantineIndex(std::string folder)
    : folder_(std::move(folder)),
      index_path_(folder_ + "/" + kIndexName),
      lock_path_(folder_ + "/" + kLockName),
      temp_path_(folder_ + "/" + kRewriteName) {}

QuarantineIndex::Lock QuarantineIndex::lock(LockKind kind) const {
    const int flags = O_CLOEXEC | O_NOFOLLOW | O_NOCTTY;
    platform::UniqueFd fd(::open(lock_path_.c_str(), flags | O_RDWR | O_CREAT, kFileMode));
    // Without write rights the lock file is opened read-only, since flock also works on a
    // read-only descriptor.
    if (!fd && (errno == EACCES || errno == EROFS))
        fd = platform::UniqueFd(::open(lock_path_.c_str(), flags | O_RDONLY));
    if (!fd) {
        // A shared request whose lock file cannot be opened at all gets an empty Lock and reads
        // unlocked, while an exclusive request throws.
        if (kind == LockKind::Shared) return Lock(platform::UniqueFd());
        throw sys_error("cannot lock " + lock_path_);
    }
    while (::flock(fd.get(), kind == LockKind::Shared ? LOCK_SH : LOCK_EX) != 0)
        if (errno != EINTR) throw sys_error("cannot lock " + lock_path_);
    return Lock(std::move(fd));
}

std::vector<std::string> QuarantineIndex::read_lines() const {
    return read_lines(lock(LockKind::Shared));
}

void QuarantineIndex::append_line(std::string_view line) const {
    append_line(lock(), line);
}

// The read and the rewrite happen under one exclusive lock, so a line appended in between cannot
// be lost. A position past the end leaves the file untouched.
bool QuarantineIndex::remove_line(std::size_t position) const {
    const Lock held = lock();
    auto lines = read_lines(held);
    if (position >= lines.size()) return false;
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(position));
    rewrite(held, lines);
    return true;
}

bool QuarantineIndex::remove_line(std::string_view text) const {
    return remove_line(lock(), text, 0);
}

bool QuarantineIndex::remove_line(const Lock& held, std::string_view text, std::size_t occurrence) const {
    auto lines = read_lines(held);
    for (auto it = lines.begin(); it != lines.end(); ++it) {
        // Trace for lines a,b,a,b, text "b" and occurrence 1: the first "b" only counts occurrence
        // down to 0, and the second "b" is erased.
        if (*it != text || occurrence-- > 0) continue;
        lines.erase(it);
        rewrite(held, lines);
        return true;
    }
    return false;
}

std::vector<std::string> QuarantineIndex::read_lines(const Lock&) const {
    const platform::UniqueFd fd = open_index(index_path_, O_RDONLY);
    if (!fd) throw sys_error("cannot read " + index_path_);
    check_regular(fd, index_path_);
    return split_index_lines(read_all(fd.get(), "cannot read " + index_path_));
}

std::vector<std::string> QuarantineIndex::read_lines_if_any(const Lock& held) const {
    try {
        return read_lines(held);
    } catch (const std::system_error& error) {
        // Only a missing index counts as empty; any other error still propagates.
        if (error.code() != std::errc::no_such_file_or_directory) throw;
    }
    return {};
}

QuarantineIndex::AppendMark QuarantineIndex::append_line(const Lock&, std::string_view line) const {
    if (line.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("a line break cannot be part of an index line");
    AppendMark mark;
    platform::UniqueFd fd = open_index(index_path_, O_RDWR | O_APPEND);
    // A missing index is created with O_EXCL, and mark.created lets undo delete it again.
    if (!fd && errno == ENOENT) {
        fd = open_index(index_path_, O_RDWR | O_APPEND | O_CREAT | O_EXCL);
        if (fd) {
            mark.created = true;
            ::fchmod(fd.get(), kFileMode);  // umask must not shut out the other administrators
        }
    }
    if (!fd) throw sys_error("cannot write " + index_path_);
    check_regular(fd, index_path_);

    struct stat st {};
    if (::fstat(fd.get(), &st) != 0) throw sys_error("cannot write " + index_path_);
    // The size before the write is where undo cuts back to.
    mark.size = static_cast<std::uint64_t>(st.st_size);
    std::string text;
    char last = '\n';
    if (mark.size > 0 && ::pread(fd.get(), &last, 1, st.st_size - 1) != 1)
        throw sys_error("cannot read " + index_path_);
    // A trailing line without a break gets one first. For example, an index holding "a" plus the
    // line "b" writes "\r\nb\r\n", mark.size is 1, and undo restores "a". For an empty file `last`
    // stays '\n', so nothing is prefixed.
    if (last != '\r' && last != '\n') text = "\r\n";
    text.append(line).append("\r\n");

    if (!platform::write_all(fd.get(), text) || ::fsync(fd.get()) != 0) {
        // errno is saved before closing and undo can overwrite it.
        const int error = errno;
        fd.reset();
        try {
            undo(mark);
        } catch (const std::exception&) {
            // The write's own error is the one to report.
        }
        throw sys_error("cannot write " + index_path_, error);
    }
    // A newly created index needs its folder entry synced too.
    if (mark.created) sync_folder(folder_);
    return mark;
}

void QuarantineIndex::undo_append(const Lock&, const AppendMark& mark) const {
    undo(mark);
}

void QuarantineIndex::undo(const AppendMark& mark) const {
    if (mark.created) {
        if (::unlink(index_path_.c_str()) != 0 && errno != ENOENT) throw sys_error("cannot remove " + index_path_);
        sync_folder(folder_);
        return;
    }
    const platform::UniqueFd fd = open_index(index_path_, O_WRONLY);
    if (!fd || ::ftruncate(fd.get(), static_cast<off_t>(mark.size)) != 0 || ::fsync(fd.get()) != 0)
        throw sys_error("cannot restore " + index_path_);
}

void QuarantineIndex::rewrite(const Lock&, const std::vector<std::string>& lines) const {
    // Under the lock nobody else writes the temporary file; one left by a crash is stale.
    platform::UniqueFd fd = open_index(temp_path_, O_WRONLY | O_CREAT | O_EXCL);
    // The stale file is removed once and creation is retried once.
    if (!fd && errno == EEXIST && ::unlink(temp_path_.c_str()) == 0)
        fd = open_index(temp_path_, O_WRONLY | O_CREAT | O_EXCL);
    if (!fd) throw sys_error("cannot write " + temp_path_);

    struct stat old {};
    // The old index's permission bits are kept, or kFileMode is used when there is no index yet.
    const mode_t mode = ::stat(index_path_.c_str(), &old) == 0 ? (old.st_mode & 07777) : kFileMode;
    const bool written = platform::write_all(fd.get(), join_index_lines(lines)) && ::fchmod(fd.get(), mode) == 0 &&
                         ::fsync(fd.get()) == 0;
    const int error = errno;
    fd.reset();
    if (!written || ::rename(temp_path_.c_str(), index_path_.c_str()) != 0) {
        // When writing succeeded, errno comes from the failed rename; otherwise it is the saved
        // write error.
        const int reported = written ? errno : error;
        ::unlink(temp_path_.c_str());
        throw sys_error("cannot write " + index_path_, reported);
    }
    sync_folder(folder_);
}

}  // namespace quarantine
