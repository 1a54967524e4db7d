// The line cipher: Blowfish's key schedule and tables with a block transform of its own.
//
// The transform feeds F from the block as received and applies each F value an even number of
// times, so it reduces to XORing the two little-endian halves with fixed words of the P-array.
// It is therefore its own inverse, and the S-boxes never reach the output. The full transform
// is kept for the key schedule; data blocks use the reduced form.
#pragma once
#include <array>
#include <cstdint>

namespace engine {

using LineKey = std::array<std::uint8_t, 16>;

class LineCipher {
public:
    explicit LineCipher(const LineKey& key);

    // The block transform on two words, as the key schedule chains it.
    void encrypt(std::uint32_t& l, std::uint32_t& r) const;
    // The decrypting direction, written out step by step; equal to encrypt.
    void decrypt(std::uint32_t& l, std::uint32_t& r) const;

    // Transforms one 8-byte block in place (either direction: they are the same).
    void transform_block(std::uint8_t* block) const;

    const std::array<std::uint32_t, 18>& p_array() const { return p_; }

private:
    std::uint32_t f(std::uint32_t x) const;

    std::array<std::uint32_t, 18> p_{};
    std::array<std::array<std::uint32_t, 256>, 4> s_{};
    std::uint32_t fold_left_ = 0;   // P[0] ^ P[2] ^ ... ^ P[16]
    std::uint32_t fold_right_ = 0;  // P[1] ^ P[3] ^ ... ^ P[17]
};

}  // namespace engine
