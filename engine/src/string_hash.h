// The index's key hash: the complement of the standard CRC-32 (reflected, polynomial
// 0xEDB88320, register starting at all ones, no final inversion) of the key, its ASCII letters
// upper-cased first unless letter case is significant.
#pragma once
#include <cstdint>
#include <string_view>

#include "engine/src/letter_case.h"

namespace engine {

std::uint32_t string_hash(std::string_view key, LetterCase letter_case);

}  // namespace engine
