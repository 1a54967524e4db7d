/*
 * Forges keys with a chosen index hash. The four CRC table indices that the last four steps must
 * use are worked out backwards from the target, then the bytes after the prefix are chosen so the
 * running register hits exactly those indices. key_with_hash retries with numbered prefixes when a
 * forged byte would be a lower-case letter or '='. keys_with_hash gives each key its own tag
 * prefix, so the keys differ.
 */
#include "engine/testing/keys_with_hash.h"

#include <array>
#include <optional>
#include <stdexcept>

#include "engine/src/string_hash.h"

namespace engine {
namespace {

// The CRC step is h' = T[(h ^ b) & 0xFF] ^ (h >> 8), and the top byte of T[i] is different for
// every i, so the four table indices that end in a target follow from the target alone.
struct CrcTable {
    std::array<std::uint32_t, 256> entry{};
    // Maps each entry's top byte back to its index, so the backward walk needs no search.
    std::array<std::uint8_t, 256> index_of_top_byte{};

    CrcTable() {
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t t = i;
            for (int k = 0; k < 8; ++k) t = (t & 1) ? (t >> 1) ^ 0xEDB88320u : t >> 1;
            entry[i] = t;
            index_of_top_byte[t >> 24] = static_cast<std::uint8_t>(i);
        }
    }
};

const CrcTable& crc_table() {
    static const CrcTable table;
    return table;
}

bool usable(unsigned char b) {
    return !(b >= 'a' && b <= 'z') && b != '=';
}

std::optional<std::string> forge(std::string_view prefix, std::uint32_t hash) {
    const CrcTable& table = crc_table();
    std::array<std::uint8_t, 4> indices{};
    std::uint32_t s = hash;
    for (int k = 3; k >= 0; --k) {
        indices[k] = table.index_of_top_byte[s >> 24];
        // Now s holds the upper bytes the register must have before this step, and its top byte
        // picks the index of the step before.
        s = (s ^ table.entry[indices[k]]) << 8;
    }
    std::string key(prefix);
    std::uint32_t h = string_hash(prefix, LetterCase::Ignored);
    for (const std::uint8_t index : indices) {
        // XOR with the running register makes (h ^ b) & 0xFF equal the wanted index.
        const auto b = static_cast<unsigned char>((h ^ index) & 0xFF);
        if (!usable(b)) return std::nullopt;
        key += static_cast<char>(b);
        h = table.entry[index] ^ (h >> 8);
    }
    return key;
}

}  // namespace

std::string key_with_hash(std::string_view prefix, std::uint32_t hash) {
    if (auto key = forge(prefix, hash)) return *key;
    for (int attempt = 0; attempt < 10000; ++attempt) {
        if (auto key = forge(std::string(prefix) + "." + std::to_string(attempt) + ".", hash)) return *key;
    }
    throw std::runtime_error("cannot forge a key for hash " + std::to_string(hash));
}

std::vector<std::string> keys_with_hash(std::uint32_t hash, std::size_t count, std::string_view tag) {
    std::vector<std::string> keys;
    keys.reserve(count);
    for (std::size_t n = 0; n < count; ++n) keys.push_back(key_with_hash(std::string(tag) + std::to_string(n), hash));
    return keys;
}

}  // namespace engine
