// Reading the LSB comment block of an init script:
//   ### BEGIN INIT INFO
//   # Provides:          vams
//   # Short-Description: Varnolex AM Scan Server
//   ### END INIT INFO
#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// The value of the first "# Keyword: value" line inside the block, trimmed; nullopt when the
// script has no complete block (insserv ignores an unterminated one too) or no such line.
// Keywords match exactly, as the LSB writes them. Lines may end in CR LF.
std::optional<std::string> lsb_header_field(std::string_view script, std::string_view keyword);

}  // namespace platform
