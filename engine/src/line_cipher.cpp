/*
 * Builds the P-array and S-boxes with the key schedule. The tables start from kPiWords, and P is
 * XORed with the key taken cyclically. P and the S-boxes are then replaced pair by pair with the
 * running output of encrypt, starting from an all-zero block. transform_block needs only the two
 * folds of the final P-array.
 */
#include "engine/src/line_cipher.h"

#include "engine/src/le_words.h"
#include "engine/src/pi_words.h"

namespace engine {

LineCipher::LineCipher(const LineKey& key) {
    for (std::size_t i = 0; i < p_.size(); ++i) p_[i] = kPiWords[i];
    for (std::size_t k = 0; k < 4; ++k)
        for (std::size_t j = 0; j < 256; ++j) s_[k][j] = kPiWords[18 + 256 * k + j];

    for (std::size_t i = 0; i < p_.size(); ++i) {
        std::uint32_t word = 0;
        // The 16-byte key wraps around: 18 words use 72 bytes, so key byte 0 feeds words 0, 4, 8,
        // 12 and 16.
        for (std::size_t b = 0; b < 4; ++b) word = (word << 8) | key[(4 * i + b) % 16];
        p_[i] ^= word;
    }
    std::uint32_t l = 0, r = 0;
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        encrypt(l, r);
        p_[i] = l;
        p_[i + 1] = r;
    }
    // The S-boxes never influence the output, but they are part of the schedule's chain.
    for (auto& box : s_) {
        for (std::size_t j = 0; j < box.size(); j += 2) {
            encrypt(l, r);
            box[j] = l;
            box[j + 1] = r;
        }
    }
    // The folds are taken only after the schedule has finished rewriting P, so they reflect the
    // final P-array.
    for (std::size_t i = 0; i < p_.size(); i += 2) {
        fold_left_ ^= p_[i];
        fold_right_ ^= p_[i + 1];
    }
}

std::uint32_t LineCipher::f(std::uint32_t x) const {
    return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void LineCipher::encrypt(std::uint32_t& l, std::uint32_t& r) const {
    const std::uint32_t fl = f(l), fr = f(r);
    l ^= p_[0];
    for (std::size_t i = 1; i <= 15; i += 2) {
        r ^= p_[i] ^ fl;
        l ^= p_[i + 1] ^ fr;
    }
    r ^= p_[17];
}

void LineCipher::decrypt(std::uint32_t& l, std::uint32_t& r) const {
    const std::uint32_t fl = f(l), fr = f(r);
    r ^= p_[17];
    for (std::size_t i = 16; i >= 2; i -= 2) {
        l ^= p_[i] ^ fr;
        r ^= p_[i - 1] ^ fl;
    }
    l ^= p_[0];
}

void LineCipher::transform_block(std::uint8_t* block) const {
    store_le32(block, load_le32(block) ^ fold_left_);
    store_le32(block + 4, load_le32(block + 4) ^ fold_right_);
}

}  // namespace engine
