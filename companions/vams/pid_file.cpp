#include "companions/vams/pid_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/escaped_text.h"

namespace vams {

PidFile::PidFile(std::string path) : path_(std::move(path)) {
    const std::string temp = path_ + ".tmp";
    const std::string text = std::to_string(::getpid()) + "\n";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    const bool written = fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    const int error_number = errno;
    if (fd >= 0) ::close(fd);
    if (!written || ::rename(temp.c_str(), path_.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw std::runtime_error("cannot write pid file " + platform::escape_control_characters(path_) + ": " +
                                 std::strerror(written ? errno : error_number));
    }
}

PidFile::~PidFile() {
    ::unlink(path_.c_str());
}

}  // namespace vams
