// The key digest: turns a passphrase into the line cipher's key.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace engine {

// The digest of data cut to its first n bytes (n <= 256).
std::vector<std::uint8_t> derive_key(std::string_view data, std::size_t n);

}  // namespace engine
