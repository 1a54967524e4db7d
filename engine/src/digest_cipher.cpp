/*
 * The block cipher of the key digest. The constructor expands a 16-byte key into 32 subkey words,
 * and encrypt_block runs a Feistel network over a 16-byte block, with the shared mix function as
 * its round function.
 */
#include "engine/src/digest_cipher.h"

#include <algorithm>

#include "engine/src/le_words.h"

namespace engine {

// Each step adds or xors one word into the next, with shifts; all arithmetic wraps modulo 2^32.
void mix(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d) {
    a += d;
    d += a;
    a ^= a >> 7;
    b += a;
    a += b;
    b ^= b << 13;
    c += b;
    b += c;
    c ^= c >> 17;
    d += c;
    c += d;
    d ^= d << 9;
    a += d;
    d += a;
    a ^= a >> 3;
    b += a;
    a += b;
    b ^= b << 7;
    c += b;
    b += c;
    c ^= d >> 15;  // d, not c: part of the algorithm as files were written
    d += c;
    c += d;
    d ^= d << 11;
}

namespace {

struct EightWords {
    std::uint32_t a, b, c, d, e, f, g, h;
};

void seed_mix(EightWords& w) {
    w.a ^= w.b << 11;
    w.d += w.a;
    w.b += w.c;
    w.b ^= w.c >> 2;
    w.e += w.b;
    w.c += w.d;
    w.c ^= w.d << 8;
    w.f += w.c;
    w.d += w.e;
    w.d ^= w.e >> 16;
    w.g += w.d;
    w.e += w.f;
    w.e ^= w.f << 10;
    w.h += w.e;
    w.f += w.g;
    w.f ^= w.g >> 4;
    w.a += w.f;
    w.g += w.h;
    w.g ^= w.h << 8;
    w.b += w.g;
    w.h += w.a;
    w.h ^= w.a >> 9;
    w.c += w.h;
    w.a += w.b;
}

}  // namespace

// rounds is clamped, so 20 gives 16 and 2 gives 4. Sixteen rounds read subkey words up to 30 and
// 31, the last two of the 32.
DigestCipher::DigestCipher(const std::array<std::uint8_t, 16>& key, int rounds) : rounds_(std::clamp(rounds, 4, 16)) {
    const std::uint32_t k0 = load_le32(&key[0]), k1 = load_le32(&key[4]);
    const std::uint32_t k2 = load_le32(&key[8]), k3 = load_le32(&key[12]);
    constexpr std::uint32_t kSalts[] = {0x55555555u, 0xAAAAAAAAu, 0x33333333u, 0xCCCCCCCCu};
    std::size_t out = 0;
    // Each salt seeds one batch of eight words, with the key words interleaved between the salts.
    // Eight seed_mix passes per batch, and four batches of eight words fill the 32 subkey words
    // exactly.
    for (const std::uint32_t s : kSalts) {
        EightWords w{k0, s, k1, s, k2, s, k3, s};
        for (int pass = 0; pass < 8; ++pass) seed_mix(w);
        for (const std::uint32_t word : {w.a, w.b, w.c, w.d, w.e, w.f, w.g, w.h}) subkey_words_[out++] = word;
    }
}

void DigestCipher::encrypt_block(std::uint8_t* block) const {
    // The first eight bytes form the right half and the last eight bytes the left half, each as
    // two little-endian words.
    std::uint32_t right0 = load_le32(block), right1 = load_le32(block + 4);
    std::uint32_t left0 = load_le32(block + 8), left1 = load_le32(block + 12);
    for (int r = 0; r < rounds_; ++r) {
        // Round r feeds the right half and subkey words 2r and 2r + 1 through mix twice, swapping
        // the word pairs between the two passes.
        std::uint32_t a = right0, b = subkey_words_[2 * static_cast<std::size_t>(r)];
        std::uint32_t c = right1, d = subkey_words_[2 * static_cast<std::size_t>(r) + 1];
        mix(a, b, c, d);
        std::swap(a, c);
        std::swap(b, d);
        mix(a, b, c, d);
        // The round output is xored into the old left half, and then the halves trade places.
        const std::uint32_t new0 = left0 ^ a ^ b, new1 = left1 ^ c ^ d;
        left0 = right0;
        left1 = right1;
        right0 = new0;
        right1 = new1;
    }
    // The left half is stored first, so the halves leave the block in the opposite order from the
    // one they were read in.
    store_le32(block, left0);
    store_le32(block + 4, left1);
    store_le32(block + 8, right0);
    store_le32(block + 12, right1);
}

}  // namespace engine
