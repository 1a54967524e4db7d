/*
 * Writes and reads key files holding a key's bytes as one line of hexadecimal digits.
 * key_file_text writes lower case and LF. key_of_file_text strips at most one line end and then
 * decodes strictly. read_key_file puts a bounded file read in front of it and turns each failure
 * into a runtime_error that starts with the path.
 */
#include "companions/update/signature/key_file.h"

#include <algorithm>
#include <stdexcept>

#include "companions/update/signature/hex_text.h"
#include "platform/text_file.h"

namespace update {
namespace {

// A read limit for key files; the longest accepted text, a 64-byte key with CR LF, is 130 bytes.
constexpr std::size_t kMaxKeyFileBytes = 1024;

}  // namespace

std::string key_file_text(std::span<const unsigned char> key) {
    return hex_of(key) + '\n';
}

std::optional<std::vector<unsigned char>> key_of_file_text(std::string_view text, std::size_t size) {
    // Only one line end is removed, so a second one stays in the text and fails the length check;
    // a 32-byte key with LF is 65 characters, leaving the 64 that are decoded.
    if (text.ends_with("\r\n"))
        text.remove_suffix(2);
    else if (text.ends_with('\n'))
        text.remove_suffix(1);
    std::vector<unsigned char> key(size);
    if (!bytes_of_hex(text, key, HexCase::Either)) return std::nullopt;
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
    // read_key_file returned exactly kPublicKeyBytes bytes, so the copy fills the whole array.
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return key;
}

}  // namespace update
