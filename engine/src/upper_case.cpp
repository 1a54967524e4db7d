/*
 * Compares two keys byte by byte after ASCII upper-casing; keys of different lengths never match.
 */
#include "engine/src/upper_case.h"

namespace engine {

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (upper_case(static_cast<unsigned char>(a[i])) != upper_case(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

}  // namespace engine
