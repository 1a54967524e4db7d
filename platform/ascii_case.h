// Letter case the product's way: only the ASCII letters fold, whatever the user's locale.
// File names on Linux are UTF-8, and folding Latin-1 letters byte by byte would map UTF-8
// lead bytes onto others and make unrelated names equal.
#pragma once
#include <string>
#include <string_view>

namespace platform {

constexpr char ascii_upper(char c) noexcept {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

constexpr unsigned char ascii_upper(unsigned char c) noexcept {
    return static_cast<unsigned char>(ascii_upper(static_cast<char>(c)));
}

constexpr char ascii_lower(char c) noexcept {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

inline std::string ascii_upper(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = ascii_upper(c);
    return folded;
}

inline std::string ascii_lower(std::string_view text) {
    std::string folded(text);
    for (char& c : folded) c = ascii_lower(c);
    return folded;
}

constexpr bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) noexcept {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
    return true;
}

}  // namespace platform
