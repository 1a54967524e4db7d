/*
 * Decodes and encodes the Base64 of database lines. Decoding uses a 256-entry table built at
 * compile time: alphabet characters get their 6-bit value, the other characters from '+' to 'z'
 * get 127 and still decode, and any other character throws Exception("Invalid Base64 Character").
 * An '=' inside a group does not end the decoding, and an incomplete last group is read as if
 * padded. Encoding writes the standard alphabet with '=' fill.
 */
#include "engine/src/base64.h"

#include <array>
#include <cstdint>

#include "engine/src/errors.h"

namespace engine {
namespace {

constexpr std::uint8_t kOutOfRange = 0xFF;
constexpr std::uint8_t kLenient = 127;  // in range but not in the alphabet, '=' among them

constexpr std::array<std::uint8_t, 256> make_values() {
    std::array<std::uint8_t, 256> values{};
    for (auto& v : values) v = kOutOfRange;
    for (int c = '+'; c <= 'z'; ++c) values[static_cast<std::size_t>(c)] = kLenient;
    for (int c = 'A'; c <= 'Z'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A');
    for (int c = 'a'; c <= 'z'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 26);
    for (int c = '0'; c <= '9'; ++c) values[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0' + 52);
    values['+'] = 62;
    values['/'] = 63;
    return values;
}
constexpr auto kValues = make_values();

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

[[noreturn]] void invalid_character() {
    throw Exception("Invalid Base64 Character");
}

}  // namespace

void base64_decode_into(std::string_view text, std::string& out) {
    // Three bytes per whole group plus two for a tail is the most the decoding can write; the last
    // resize trims the rest. Example: 11 characters reserve 2*3+2 = 8 bytes, and all 8 are
    // written.
    out.resize(text.size() / 4 * 3 + 2);
    auto* o = reinterpret_cast<unsigned char*>(out.data());
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        const unsigned x1 = kValues[p[i]], x2 = kValues[p[i + 1]];
        const unsigned x3 = kValues[p[i + 2]], x4 = kValues[p[i + 3]];
        if ((x1 | x2 | x3 | x4) & 0x80) invalid_character();  // only kOutOfRange has bit 7
        *o++ = static_cast<unsigned char>((x1 << 2) | (x2 >> 4));
        // An '=' in the third place drops the group's last two bytes, but the next group is still
        // decoded, so "QQ==QQ==" gives two bytes.
        if (p[i + 2] != '=') {
            *o++ = static_cast<unsigned char>((x2 << 4) | (x3 >> 2));
            if (p[i + 3] != '=') *o++ = static_cast<unsigned char>((x3 << 6) | x4);
        }
    }
    // The loop never read the tail, so it is checked here; a single leftover character is checked
    // but yields no byte.
    for (std::size_t k = i; k < n; ++k)
        if (kValues[p[k]] == kOutOfRange) invalid_character();
    if (n - i >= 2) {  // an incomplete last group decodes as if padded
        const unsigned x1 = kValues[p[i]], x2 = kValues[p[i + 1]];
        *o++ = static_cast<unsigned char>((x1 << 2) | (x2 >> 4));
        if (n - i == 3 && p[i + 2] != '=') {
            const unsigned x3 = kValues[p[i + 2]];
            *o++ = static_cast<unsigned char>((x2 << 4) | (x3 >> 2));
        }
    }
    out.resize(static_cast<std::size_t>(o - reinterpret_cast<unsigned char*>(out.data())));
}

std::string base64_decode(std::string_view text) {
    std::string out;
    base64_decode_into(text, out);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        const std::uint32_t v = (std::uint32_t{p[i]} << 16) | (std::uint32_t{p[i + 1]} << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    const std::size_t rest = bytes.size() - i;
    // One leftover byte gives two characters and "=="; two leftover bytes give three characters
    // and "=".
    if (rest > 0) {
        std::uint32_t v = std::uint32_t{p[i]} << 16;
        if (rest == 2) v |= std::uint32_t{p[i + 1]} << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += rest == 2 ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

}  // namespace engine
