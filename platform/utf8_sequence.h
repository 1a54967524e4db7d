// Telling well-formed UTF-8 from stray bytes, for the functions that make outside text printable.
#pragma once
#include <cstddef>
#include <string_view>

namespace platform {

// The length of the well-formed UTF-8 sequence that starts text, or 0 (RFC 3629: no overlong
// forms, no surrogates, nothing above U+10FFFF). An ASCII byte is a sequence of 1.
std::size_t utf8_sequence_length(std::string_view text);

}  // namespace platform
