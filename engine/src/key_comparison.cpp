/*
 * Compares key texts for equality and for order, and raises a thread-local counter on every call.
 */
#include "engine/src/key_comparison.h"

#include <algorithm>

#include "platform/ascii_case.h"

namespace engine {
namespace {

thread_local std::uint64_t comparisons = 0;

unsigned char folded(char c, LetterCase letter_case) {
    const auto b = static_cast<unsigned char>(c);
    // Bytes are folded only under Ignored; under Significant the raw byte is compared.
    return letter_case == LetterCase::Ignored ? platform::ascii_upper(b) : b;
}

}  // namespace

bool same_key_text(std::string_view a, std::string_view b, LetterCase letter_case) {
    ++comparisons;
    return letter_case == LetterCase::Significant ? a == b : platform::equal_ignoring_ascii_case(a, b);
}

int order_key_text(std::string_view a, std::string_view b, LetterCase letter_case) {
    ++comparisons;
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char x = folded(a[i], letter_case), y = folded(b[i], letter_case);
        if (x != y) return x < y ? -1 : 1;
    }
    // Once the common bytes are equal, the shorter text sorts first: "ab" before "abc", while "ab"
    // against "AB" under Ignored gives 0.
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

std::uint64_t key_comparisons_on_this_thread() {
    return comparisons;
}

}  // namespace engine
