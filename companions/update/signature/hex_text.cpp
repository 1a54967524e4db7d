/*
 * Converts bytes to lower-case hexadecimal text and back. Decoding checks the total length first.
 * It then decodes each pair of characters with digit_value, which accepts upper-case letters only
 * when the caller passes HexCase::Either.
 */
#include "companions/update/signature/hex_text.h"

namespace update {
namespace {

// Gives 0 to 15 for a digit and -1 for any other character; under LowerOnly, 'c' gives 12 but 'C'
// gives -1.
int digit_value(char c, HexCase accepted) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (accepted == HexCase::Either && c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string hex_of(std::span<const unsigned char> bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (const unsigned char byte : bytes) {
        hex += kDigits[byte >> 4];
        hex += kDigits[byte & 0x0F];
    }
    return hex;
}

bool bytes_of_hex(std::string_view hex, std::span<unsigned char> bytes, HexCase accepted) {
    if (hex.size() != bytes.size() * 2) return false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = digit_value(hex[2 * i], accepted);
        const int low = digit_value(hex[2 * i + 1], accepted);
        if (high < 0 || low < 0) return false;
        // The first character of a pair is the high half: "a7" gives 10 << 4 | 7 = 167.
        bytes[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return true;
}

}  // namespace update
