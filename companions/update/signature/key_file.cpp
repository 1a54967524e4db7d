#include "companions/update/signature/key_file.h"

#include <algorithm>
#include <stdexcept>

#include "platform/text_file.h"

namespace update {
namespace {

constexpr std::size_t kMaxKeyFileBytes = 1024;

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string key_file_text(std::span<const unsigned char> key) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(key.size() * 2 + 1);
    for (const unsigned char byte : key) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0x0F];
    }
    text += '\n';
    return text;
}

std::optional<std::vector<unsigned char>> key_of_file_text(std::string_view text, std::size_t size) {
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    if (text.size() != size * 2) return std::nullopt;
    std::vector<unsigned char> key(size);
    for (std::size_t i = 0; i < size; ++i) {
        const int high = hex_value(text[2 * i]);
        const int low = hex_value(text[2 * i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        key[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return key;
}

std::vector<unsigned char> read_key_file(const std::string& path, std::size_t size) {
    const auto read = platform::read_regular_file(path, kMaxKeyFileBytes);
    if (read.failure != platform::FileRead::Failure::None) throw std::runtime_error(path + ": " + read.reason());
    auto key = key_of_file_text(read.text, size);
    if (!key)
        throw std::runtime_error(path + ": not a key file of " + std::to_string(size * 2) +
                                 " hexadecimal digits on one line");
    return std::move(*key);
}

PublicKey read_public_key_file(const std::string& path) {
    const auto bytes = read_key_file(path, kPublicKeyBytes);
    PublicKey key;
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

}  // namespace update
