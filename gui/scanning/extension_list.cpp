#include "extension_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text_file.h"

namespace scanning {
namespace {

constexpr std::size_t kMaxListBytes = 1 << 20;

[[noreturn]] void cannot_create(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + reason);
}

bool write_all(int fd, std::string_view text) {
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string folder_of(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

}  // namespace

std::vector<std::string> default_extension_list() {
    return std::vector<std::string>(kDefaultExtensions.begin(), kDefaultExtensions.end());
}

std::vector<std::string> load_extension_list(const std::string& path) {
    std::string text = platform::read_small_text_file(path, kMaxListBytes);
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return platform::split_text_lines(text);
}

void save_extension_list(const std::string& path, const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            cannot_create(path, "An entry holds a line break or a NUL byte");
        text += entry;
        text += "\r\n";
    }
    struct stat existing {};
    const mode_t mode = ::stat(path.c_str(), &existing) == 0 ? (existing.st_mode & 07777) : new_file_mode();

    std::string temporary = path + ".XXXXXX";
    const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) cannot_create(path, std::strerror(errno));
    const bool written = ::fchmod(fd, mode) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    const int error = errno;
    if (::close(fd) != 0 || !written) {
        ::unlink(temporary.c_str());
        cannot_create(path, std::strerror(written ? errno : error));
    }
    if (::rename(temporary.c_str(), path.c_str()) != 0) {
        const int rename_error = errno;
        ::unlink(temporary.c_str());
        cannot_create(path, std::strerror(rename_error));
    }
    // The rename itself survives a crash only once the folder is synced.
    const int folder = ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

}  // namespace scanning
