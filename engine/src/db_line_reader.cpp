#include "engine/src/db_line_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "engine/src/errors.h"

namespace engine {
namespace {

constexpr std::size_t kReadChunk = 1 << 20;
constexpr char kCtrlZ = '\x1A';

[[noreturn]] void io_error(int error_number) {
    throw EInOutError("I/O error " + std::to_string(error_number));
}

bool directory_exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string parent_of(const char* path) {
    const std::string text(path);
    const auto slash = text.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return text.substr(0, slash);
}

// The first CR or LF in [at, stop), or stop. Records are short: memchr finds the LF of a typical
// line at vector speed, and only that line is then searched for a CR; a longer stretch without
// LF (a file of CR line ends, a long line) is scanned byte by byte.
const char* find_line_end(const char* at, const char* stop) {
    constexpr std::size_t kShortLine = 256;
    const auto available = static_cast<std::size_t>(stop - at);
    if (const void* lf = std::memchr(at, '\n', std::min(available, kShortLine))) {
        const void* cr = std::memchr(at, '\r', static_cast<std::size_t>(static_cast<const char*>(lf) - at));
        return static_cast<const char*>(cr != nullptr ? cr : lf);
    }
    for (; at != stop; ++at)
        if (*at == '\n' || *at == '\r') return at;
    return stop;
}

}  // namespace

std::string open_failure_message(const char* path, int error_number) {
    switch (error_number) {
        case ENOENT:
            return directory_exists(parent_of(path)) ? "File not found" : "Invalid filename";
        case ENOTDIR:
            return "Invalid filename";
        case EACCES:
        case EPERM:
        case EISDIR:
            return "File access denied";
        case EMFILE:
        case ENFILE:
            return "Too many open files";
        default:
            return "I/O error " + std::to_string(error_number);
    }
}

DbLineReader::DbLineReader(const char* path) {
    // Non-blocking so that a FIFO without a writer cannot stall the open.
    fd_.reset(::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_) throw EInOutError(open_failure_message(path, errno));
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) io_error(errno);
    if (!S_ISREG(st.st_mode)) throw EInOutError("File access denied");
    file_size_ = static_cast<std::size_t>(st.st_size);
    // A small file needs no large buffer; fill() still doubles it for a line that needs more.
    buffer_.resize(std::min(kReadChunk, file_size_ + 1));
}

bool DbLineReader::fill() {
    if (eof_) return false;
    if (begin_ > 0) {  // keep the unread tail at the front
        std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
        end_ -= begin_;
        begin_ = 0;
    }
    if (end_ == buffer_.size()) buffer_.resize(buffer_.size() * 2);  // a line longer than the buffer
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer_.data() + end_, buffer_.size() - end_);
        if (got > 0) {
            end_ += static_cast<std::size_t>(got);
            return true;
        }
        if (got == 0) {
            eof_ = true;
            return false;
        }
        if (errno != EINTR) io_error(errno);
    }
}

bool DbLineReader::next(std::string_view& line) {
    if (finished_) return false;
    for (;;) {
        const char* start = buffer_.data() + begin_;
        const char* stop = buffer_.data() + end_;
        const char* end = find_line_end(start, stop);
        // A CR that is the last byte read may be the first half of CR LF.
        const bool undecided = end == stop || (*end == '\r' && end + 1 == stop);
        if (undecided && !eof_) {
            fill();  // at the end of the file, the unterminated rest is handled below
            continue;
        }
        if (start == stop) {  // end of file right after a line end
            finished_ = true;
            return false;
        }
        std::size_t line_end_size = 0;
        if (end != stop) line_end_size = (*end == '\r' && end + 1 != stop && end[1] == '\n') ? 2 : 1;
        std::string_view physical(start, static_cast<std::size_t>(end - start));
        begin_ += physical.size() + line_end_size;

        if (!physical.empty() && physical.front() == kCtrlZ) {
            finished_ = true;
            return false;
        }
        if (const void* z = std::memchr(physical.data(), kCtrlZ, physical.size()))
            physical = physical.substr(0, static_cast<std::size_t>(static_cast<const char*>(z) - physical.data()));
        line = physical;
        if (end == stop) finished_ = true;
        return true;
    }
}

}  // namespace engine
