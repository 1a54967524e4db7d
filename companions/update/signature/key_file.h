// Key files of the update signatures: the key's bytes as hexadecimal digits on one line.
#pragma once
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace update {

inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSecretKeyBytes = 64;  // the seed, then the public key
inline constexpr std::size_t kSignatureBytes = 64;

using PublicKey = std::array<unsigned char, kPublicKeyBytes>;

// The text of a key file: lower-case hexadecimal digits and LF.
std::string key_file_text(std::span<const unsigned char> key);

// The bytes of a key file's text: exactly 2 * size hexadecimal digits of either case, then at
// most one line end (LF or CR LF); nullopt for anything else.
std::optional<std::vector<unsigned char>> key_of_file_text(std::string_view text, std::size_t size);

// A key file of size bytes; throws std::runtime_error "PATH: REASON".
std::vector<unsigned char> read_key_file(const std::string& path, std::size_t size);

PublicKey read_public_key_file(const std::string& path);

}  // namespace update
