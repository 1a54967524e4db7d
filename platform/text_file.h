// Small text files the programs read whole (version lists, extension lists, indexes).
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// What reading a small file came to, for callers that tell the failures apart themselves.
struct FileRead {
    enum class Failure { None, Open, NotRegular, Read, TooLarge };
    Failure failure = Failure::None;
    int error = 0;  // errno of Open and Read
    std::string text;

    // The system's reason, "Not a regular file" or "File too large".
    std::string reason() const;
};

// The whole content of a regular file of at most max_bytes; never throws.
FileRead read_regular_file(const std::string& path, std::size_t max_bytes);

// The whole content of a regular file of at most max_bytes. Opened without blocking and checked
// with fstat, so a FIFO or device in the file's place never stalls the caller. Throws
// std::runtime_error "Cannot open file "PATH". REASON" (the system's reason, "Not a regular
// file", or "File too large").
std::string read_small_text_file(const std::string& path, std::size_t max_bytes);

// A line ends at CR LF, at a lone CR or at a lone LF; the last line needs no line end, and a line
// end at the very end of the text starts no further line. An empty line is an empty entry.
std::vector<std::string> split_text_lines(std::string_view text);

// text without the spaces and tabs at either end, as key-value files are read.
std::string_view trim_blanks(std::string_view text);

}  // namespace platform

namespace platform {

// Replaces the file at path with text, whole or not at all: written to a temporary file beside
// it (0666 less the umask for a new file; an existing file's mode is kept), synced, renamed into
// place, and the folder synced so the rename survives a crash. Returns 0, or the errno of the
// step that failed, with the file as it was and no temporary file left.
int replace_file(const std::string& path, std::string_view text);

// The same for the entry `name` of a folder held open (the folder checked is the folder written,
// whatever becomes of its path): the temporary file is made there without following or replacing
// anything, of our own account and group (not a set-group-id folder's) with exactly `mode`,
// whatever the umask. Returns 0 or the errno of the step that failed; nothing is left behind.
int replace_file_at(int folder, const std::string& name, std::string_view text, mode_t mode);

}  // namespace platform
