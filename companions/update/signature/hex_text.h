// Bytes as hexadecimal digits, for the key files and the manifest's digests.
#pragma once
#include <span>
#include <string>
#include <string_view>

namespace update {

// Two lower-case digits per byte.
std::string hex_of(std::span<const unsigned char> bytes);

enum class HexCase { Either, LowerOnly };

// Fills `bytes` from exactly 2 * bytes.size() digits of the case `accepted`; false for anything
// else, and then `bytes` holds no meaning.
bool bytes_of_hex(std::string_view hex, std::span<unsigned char> bytes, HexCase accepted);

}  // namespace update
