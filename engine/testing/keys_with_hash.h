// Keys with a chosen index hash (letter case ignored), for tests, fuzz seeds and benchmarks that
// need keys to collide in the index. A key is a prefix plus four bytes that steer the CRC
// register to the target.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine {

// A key that starts with prefix and hashes to hash. The forged bytes are never lower-case ASCII
// letters (folding would change them) nor '=' (a database record's delimiter); when the bytes
// for prefix itself would be, "prefix.N." is tried for N = 0, 1, ...
std::string key_with_hash(std::string_view prefix, std::uint32_t hash);

// count distinct keys, tag + "0", tag + "1", ... each completed by key_with_hash.
std::vector<std::string> keys_with_hash(std::uint32_t hash, std::size_t count, std::string_view tag = "k");

}  // namespace engine
