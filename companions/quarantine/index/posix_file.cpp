/*
 * Loops that carry a whole transfer over plain write and read despite EINTR and partial counts.
 * write_all reports failure by returning false with errno set, while read_all throws.
 */
#include "companions/quarantine/index/posix_file.h"

namespace quarantine {

bool write_all(int fd, std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A zero-byte write would repeat forever, so it is turned into EIO.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

std::string read_all(int fd, const std::string& what) {
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw sys_error(what);
        // A read of 0 marks end of file.
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace quarantine
