// Reads the lines of a database file by the file layer's rules:
// - a line ends at LF, at CR LF or at a CR not followed by LF, so files written on any system,
//   or a mix of them, keep one record per line;
// - Ctrl-Z (0x1A) at the start of a line ends the file; inside a line it ends the line's text
//   and the rest of that physical line is skipped;
// - a last line without a line end counts; a final line end adds no empty line.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/unique_fd.h"

namespace engine {

class DbLineReader {
public:
    // Opens the file for reading; throws EInOutError with the message of the failure. Only
    // regular files are read: a directory, FIFO or device is refused as "File access denied".
    explicit DbLineReader(const char* path);

    // The next line's text, valid until the next call; false at the end of the file. Throws
    // EInOutError("I/O error N") when a read fails.
    bool next(std::string_view& line);

    std::size_t file_size() const { return file_size_; }

private:
    bool fill();  // reads more of the file into the buffer; false at its end

    platform::UniqueFd fd_;
    std::size_t file_size_ = 0;
    std::string buffer_;
    std::size_t begin_ = 0, end_ = 0;  // unread bytes of buffer_
    bool eof_ = false;
    bool finished_ = false;  // Ctrl-Z at a line start, or the end of the file
};

// The EInOutError message for a failed open of path with the given errno.
std::string open_failure_message(const char* path, int error_number);

}  // namespace engine
