/*
 * Reads the version list file into lines and throws vam::Error naming the path when the file
 * cannot be opened, is not a regular file, or a read fails. Lines are split on CR, LF or CRLF and
 * decoded as UTF-8.
 */
#include "VersionList.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "ErrorReport.h"

namespace {

// The file holds two short lines; anything past this is not a version list.
constexpr std::size_t kMaxVersionListSize = 64 * 1024;

[[noreturn]] void cannotOpen(const std::string& path, const std::string& reason) {
    throw vam::Error("Cannot open file \"" + path + "\". " + reason);
}

}  // namespace

QStringList readVersionList(const std::string& path) {
    // O_NONBLOCK keeps the open from waiting on a FIFO with no writer; the regular-file check
    // below then rejects it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) cannotOpen(path, std::strerror(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        cannotOpen(path, "Not a regular file");
    }
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    // Stops at end of file, on a read error or at the cap, and retries on EINTR. The cap is
    // checked before each read, so the text can pass it by up to one 4096-byte buffer.
    while (text.size() < kMaxVersionListSize && ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
        if (n > 0) text.append(buffer, static_cast<std::size_t>(n));
    // errno is saved before close, which may change it.
    const int error = errno;
    ::close(fd);
    if (n < 0) cannotOpen(path, std::strerror(error));

    QStringList lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines << QString::fromUtf8(text.data() + start, static_cast<qsizetype>(i - start));
        // CRLF counts as one line end. Example: "12\r\n34" gives "12", "34", and "a\n\nb" gives
        // "a", "", "b".
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    // A last line without a line end still counts; a trailing line end adds no empty line.
    if (start < text.size()) lines << QString::fromUtf8(text.data() + start, static_cast<qsizetype>(text.size() - start));
    return lines;
}
