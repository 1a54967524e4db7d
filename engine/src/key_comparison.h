// How the index compares key texts: byte for byte, ASCII letters folded unless letter case is
// significant. Every comparison is tallied for the calling thread, so that tests can bound the
// work of an insert while concurrent finds never write to shared memory.
#pragma once
#include <cstdint>
#include <string_view>

#include "engine/src/letter_case.h"

namespace engine {

bool same_key_text(std::string_view a, std::string_view b, LetterCase letter_case);

// Negative, zero or positive as a orders before, with or after b: folded bytes as unsigned
// values, then the shorter first. Zero exactly when same_key_text holds.
int order_key_text(std::string_view a, std::string_view b, LetterCase letter_case);

// The comparisons above made so far by the calling thread.
std::uint64_t key_comparisons_on_this_thread();

}  // namespace engine
