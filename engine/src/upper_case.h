// Letter-case folding of index keys. Fixed and locale-independent: only the ASCII letters fold,
// so that UTF-8 file names never collide through a single-byte code page's case rules.
#pragma once
#include <string_view>

namespace engine {

inline unsigned char upper_case(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - ('a' - 'A')) : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b);

}  // namespace engine
