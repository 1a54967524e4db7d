// Letter-case folding of index keys: the platform's fixed ASCII folding, under the names the
// index code uses.
#pragma once
#include <string_view>

#include "platform/ascii_case.h"

namespace engine {

inline unsigned char upper_case(unsigned char c) {
    return platform::ascii_upper(c);
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
    return platform::equal_ignoring_ascii_case(a, b);
}

}  // namespace engine
