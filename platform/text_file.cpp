/*
 * Reads small regular files whole, splits text into lines and trims blanks, and replaces files
 * whole or not at all. read_small_text_file wraps read_regular_file and turns a FileRead failure
 * into an exception whose message comes from reason(). replace_file and replace_file_at follow one
 * order: create a uniquely named temporary, write and fsync it, close it, rename it over the
 * target, then fsync the folder. On any failure the temporary is unlinked and the errno of the
 * first failing step is returned.
 */
#include "platform/text_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace platform {

// NotRegular and TooLarge carry error 0 and get fixed text; Open and Read fall through to strerror
// of their saved errno.
std::string FileRead::reason() const {
    switch (failure) {
        case Failure::None:
            return {};
        case Failure::NotRegular:
            return "Not a regular file";
        case Failure::TooLarge:
            return "File too large";
        case Failure::Open:
        case Failure::Read:
            break;
    }
    return std::strerror(error);
}

FileRead read_regular_file(const std::string& path, std::size_t max_bytes) {
    FileRead result;
    // Clears text so a failed read never hands back partial content, and returns a copy of the
    // result.
    const auto fail = [&](FileRead::Failure failure, int error) {
        result.failure = failure;
        result.error = error;
        result.text.clear();
        return result;
    };
    // O_NONBLOCK keeps open from waiting on a FIFO with no writer, and O_NOCTTY stops a terminal
    // from becoming the controlling one.
    const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd) return fail(FileRead::Failure::Open, errno);
    struct stat info {};
    // The check is made on the open descriptor, so the file tested is the file read.
    if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return fail(FileRead::Failure::NotRegular, 0);
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
        // A read interrupted by a signal is simply retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(FileRead::Failure::Read, errno);
        if (n == 0) break;
        result.text.append(buffer, static_cast<std::size_t>(n));
        // The size is checked after each append, so up to one 8192-byte buffer past max_bytes may
        // be read before failing. A file of exactly max_bytes passes.
        if (result.text.size() > max_bytes) return fail(FileRead::Failure::TooLarge, 0);
    }
    return result;
}

std::string read_small_text_file(const std::string& path, std::size_t max_bytes) {
    FileRead read = read_regular_file(path, max_bytes);
    if (read.failure != FileRead::Failure::None)
        throw std::runtime_error("Cannot open file \"" + path + "\". " + read.reason());
    // The text is moved out rather than copied.
    return std::move(read.text);
}

std::vector<std::string> split_text_lines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        // For "a\r\r\nb", the first CR ends "a", and the second CR sees LF next and swallows it,
        // ending an empty line: a, "", b.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A line end at the very end leaves start equal to size, so no further line is added.
    if (start < text.size()) lines.emplace_back(text.substr(start));
    return lines;
}

}  // namespace platform

namespace platform {
namespace {

// Examples: "x" gives ".", "/x" gives "/", "d/x" gives "d".
std::string folder_of(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

int replace_file(const std::string& path, std::string_view text) {
    // The process id together with this counter keeps temporaries of concurrent calls and other
    // processes apart, and O_EXCL refuses any name already present.
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // The kernel applies the umask to 0666, as for any new file of the user's.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) return errno;
    struct stat existing {};
    // If path is missing or not a regular file, the temporary keeps its umask mode. Otherwise the
    // existing permission bits, including set-id and sticky bits, are copied.
    bool written = (::stat(path.c_str(), &existing) != 0 || !S_ISREG(existing.st_mode) ||
                    ::fchmod(fd, existing.st_mode & 07777) == 0) &&
                   write_all(fd, text) && ::fsync(fd) == 0;
    // errno is saved at once, before close and unlink can change it.
    int error = errno;
    // A close failure counts only when every step before it succeeded, so the first error is the
    // one returned.
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        // A failed step that left errno at 0 is reported as EIO.
        return error != 0 ? error : EIO;
    }
    // Syncing the folder makes the rename durable. A failure here is ignored, since the file has
    // already been replaced.
    const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return 0;
}

int replace_file_at(int folder, const std::string& name, std::string_view text, mode_t mode) {
    static std::atomic<unsigned> counter{0};
    const std::string temporary =
        "." + name + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(counter.fetch_add(1));
    // A name of this process id and number can only be a leftover of a crashed process.
    ::unlinkat(folder, temporary.c_str(), 0);
    // Created 0600 until fchmod sets the exact mode, so the umask never decides the result.
    const int fd = ::openat(folder, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    // fchown sets the effective user and group, so a set-group-id folder's group is not kept.
    bool written = ::fchown(fd, ::geteuid(), ::getegid()) == 0 && ::fchmod(fd, mode) == 0 && write_all(fd, text) &&
                   ::fsync(fd) == 0;
    int error = errno;
    if (::close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (written && ::renameat(folder, temporary.c_str(), folder, name.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlinkat(folder, temporary.c_str(), 0);
        return error != 0 ? error : EIO;
    }
    ::fsync(folder);
    return 0;
}

std::string_view trim_blanks(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace platform
