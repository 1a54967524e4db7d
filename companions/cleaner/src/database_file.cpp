/*
 * Loads cleaner.db: reads the file whole only when it is a regular file, parses it, and turns
 * every failure, a parse fault included, into a std::runtime_error whose message starts with the
 * path.
 */
#include "companions/cleaner/src/database_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace cleaner {

RemedyBook read_remedy_book(const std::string& path) {
    const auto fail = [&](const std::string& why) { return std::runtime_error(path + ": " + why); };
    // O_NONBLOCK keeps open from waiting on a FIFO, and fstat must show a regular file before
    // anything is read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw fail(std::strerror(errno));
    std::string text;
    struct stat st {};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    int error = 0;
    if (regular) {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) error = errno;
            // The limit is tested before each append, so text may exceed it by up to one chunk,
            // which parse_remedy_book then rejects as too large.
            if (n <= 0 || text.size() > kMaxDatabaseSize) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    ::close(fd);
    if (!regular) throw fail("not a regular file");
    if (error != 0) throw fail(std::strerror(error));
    try {
        return parse_remedy_book(text);
    } catch (const BadDatabase& bad) {
        throw fail(bad.what());
    }
}

}  // namespace cleaner
