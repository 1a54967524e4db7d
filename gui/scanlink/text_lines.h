// Lines of a text as the windowed program reads its text files.
#pragma once
#include <string>
#include <string_view>
#include <vector>

namespace scanlink {

// A line ends at CR LF, at a lone CR or at a lone LF; the last line needs no line end, and a
// line end at the very end of the text starts no further line. An empty line is an empty entry.
std::vector<std::string> split_text_lines(std::string_view text);

}  // namespace scanlink
