// The fractional part of pi as 32-bit words, most significant first; both ciphers start from it.
#pragma once
#include <cstddef>
#include <cstdint>

namespace engine {

inline constexpr std::size_t kPiWordCount = 1042;
extern const std::uint32_t kPiWords[kPiWordCount];

}  // namespace engine
