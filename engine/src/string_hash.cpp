#include "engine/src/string_hash.h"

#include <array>
#include <bit>
#include <cstring>

#include "platform/ascii_case.h"

namespace engine {
namespace {

// Table k advances the register over a byte followed by k zero bytes, so eight bytes take
// eight independent lookups instead of a chain of eight dependent ones.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr CrcTables make_tables() {
    CrcTables t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t c = i;
        for (int step = 0; step < 8; ++step) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    for (std::size_t k = 1; k < 8; ++k)
        for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}
constexpr CrcTables kTables = make_tables();

// Upper-cases the ASCII letters of eight bytes at once; every other byte stays as it is.
std::uint64_t upper_case_8(std::uint64_t x) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHigh = 0x8080808080808080ull;
    const std::uint64_t low7 = x & ~kHigh;
    const std::uint64_t at_least_a = low7 + kOnes * (0x80 - 'a');
    const std::uint64_t above_z = low7 + kOnes * (0x80 - 'z' - 1);
    const std::uint64_t is_lower = at_least_a & ~above_z & ~x & kHigh;  // ASCII bytes only
    return x ^ (is_lower >> 2);                                         // 0x80 >> 2 is the case bit
}

}  // namespace

std::uint32_t string_hash(std::string_view key, LetterCase letter_case) {
    const bool fold = letter_case == LetterCase::Ignored;
    std::uint32_t h = 0xFFFFFFFFu;
    const char* p = key.data();
    std::size_t n = key.size();
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, 8);
        if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap64(word);
        if (fold) word = upper_case_8(word);
        word ^= h;
        h = kTables[7][word & 0xFF] ^ kTables[6][(word >> 8) & 0xFF] ^ kTables[5][(word >> 16) & 0xFF] ^
            kTables[4][(word >> 24) & 0xFF] ^ kTables[3][(word >> 32) & 0xFF] ^ kTables[2][(word >> 40) & 0xFF] ^
            kTables[1][(word >> 48) & 0xFF] ^ kTables[0][word >> 56];
    }
    for (; n > 0; ++p, --n) {
        auto b = static_cast<unsigned char>(*p);
        if (fold) b = platform::ascii_upper(b);
        h = kTables[0][(h ^ b) & 0xFF] ^ (h >> 8);
    }
    return h;
}

}  // namespace engine
