// Base64 of database lines. The decoder is deliberately lenient in the ways stored files rely on.
#pragma once
#include <string>
#include <string_view>

namespace engine {

// Decodes groups of 4 characters from the start of the text. Every character from '+' to 'z' is
// accepted (those outside the alphabet count as 127), and decoding goes on after a group that
// ends in '='. A trailing incomplete group decodes as if padded: 2 characters give 1 byte,
// 3 give 2, a lone character gives nothing. Throws Exception("Invalid Base64 Character") for a
// character outside '+'..'z'. Appends to out (cleared first).
void base64_decode_into(std::string_view text, std::string& out);
std::string base64_decode(std::string_view text);

// Standard Base64 with '=' fill, no line breaks.
std::string base64_encode(std::string_view bytes);

}  // namespace engine
