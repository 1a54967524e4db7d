// The version list: the lines of "installed.txt" in the data root (line 1 the build number,
// line 2 the revision), which the show step reads for the About page.
#pragma once
#include <string>
#include <vector>

namespace scanlink {

inline constexpr const char* kVersionListFileName = "installed.txt";

// Lines end at CR LF, LF or CR; the last needs no line end. Throws std::runtime_error with the
// general error report's text "Cannot open file "PATH". REASON" when the file cannot be read.
// Only a regular file is read (a FIFO in its place could block the start), of at most 64 KiB:
// the file holds two short lines.
std::vector<std::string> read_version_list(const std::string& path);

}  // namespace scanlink
