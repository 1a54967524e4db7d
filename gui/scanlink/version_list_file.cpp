#include "version_list_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "text_lines.h"

namespace scanlink {
namespace {

constexpr std::size_t kMaxVersionListBytes = 64 * 1024;

[[noreturn]] void cannot_open(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot open file \"" + path + "\". " + reason);
}

}  // namespace

std::vector<std::string> read_version_list(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) cannot_open(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        cannot_open(path, "Not a regular file");
    }
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            const int error = errno;
            ::close(fd);
            cannot_open(path, std::strerror(error));
        }
        if (n == 0 || text.size() >= kMaxVersionListBytes) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    if (text.size() > kMaxVersionListBytes) text.resize(kMaxVersionListBytes);
    return split_text_lines(text);
}

}  // namespace scanlink
