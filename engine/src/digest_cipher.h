// The 128-bit block cipher that finishes the key digest. Only the encrypting direction exists.
#pragma once
#include <array>
#include <cstdint>

namespace engine {

// The four-word mix shared by the key digest and this cipher.
void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d);

class DigestCipher {
public:
    // rounds is clamped to 4..16.
    DigestCipher(const std::array<std::uint8_t, 16>& key, int rounds);
    // Encrypts one 16-byte block in place (four little-endian words).
    void encrypt_block(std::uint8_t* block) const;
    int rounds() const { return rounds_; }

private:
    int rounds_;
    std::array<std::uint32_t, 32> subkey_words_{};  // subkey r = words 2r and 2r + 1
};

}  // namespace engine
