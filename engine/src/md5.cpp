// MD5 as in RFC 1321, tuned for hashing whole files: the compression loop keeps the state in
// registers across blocks, reads message words straight from the caller's memory and is unrolled
// at compile time, so every shift, word index and sine constant is an immediate.
#include "engine/src/md5.h"

#include <bit>
#include <cstring>
#include <utility>

#include "engine/src/le_words.h"

namespace engine {
namespace {

constexpr std::uint32_t kInitialState[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};

// floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// Which message word step i of the 64 consumes.
constexpr int word_index(int i) {
    switch (i / 16) {
        case 0:
            return i;
        case 1:
            return (5 * i + 1) % 16;
        case 2:
            return (3 * i + 5) % 16;
        default:
            return (7 * i) % 16;
    }
}

constexpr std::uint32_t rotl(std::uint32_t x, int s) {
    return (x << s) | (x >> (32 - s));
}

// A message word: unaligned, little-endian. memcpy keeps it free of aliasing and alignment faults
// and compiles to one load, folded into the add, on little-endian targets.
inline std::uint32_t load_word(const std::uint8_t* p) {
    if constexpr (std::endian::native == std::endian::little) {
        std::uint32_t v;
        std::memcpy(&v, p, sizeof v);
        return v;
    } else {
        return load_le32(p);
    }
}

// One of the 64 steps: a = b + rotl(a + f(b, c, d) + X[k] + T[i], s).
// The step's latency is what bounds MD5, so everything not depending on b (the value the
// previous step just produced) is summed into a first, and the round functions take forms whose
// b-dependent part is as short as possible:
//   F = (b & c) | (~b & d)  ==  d ^ (b & (c ^ d))
//   G = (b & d) | (c & ~d)  ==  (b & d) + (c & ~d)   (the two terms share no set bit)
//   H = b ^ c ^ d
//   I = c ^ (b | ~d)
template <int i>
[[gnu::always_inline]] inline void step(std::uint32_t& a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                                        const std::uint8_t* block) {
    constexpr int round = i / 16;
    constexpr int shift = kShift[round][i % 4];
    std::uint32_t sum = a + load_word(block + 4 * word_index(i)) + kSine[i];
    if constexpr (round == 0) {
        sum += d ^ (b & (c ^ d));
    } else if constexpr (round == 1) {
        sum += c & ~d;
        sum += b & d;
    } else if constexpr (round == 2) {
        sum += b ^ (c ^ d);
    } else {
        sum += c ^ (b | ~d);
    }
    a = b + rotl(sum, shift);
}

// Four steps with the registers' roles rotating, as the RFC writes them: [abcd] [dabc] [cdab]
// [bcda].
template <int q>
[[gnu::always_inline]] inline void quad(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                        const std::uint8_t* block) {
    step<4 * q + 0>(a, b, c, d, block);
    step<4 * q + 1>(d, a, b, c, block);
    step<4 * q + 2>(c, d, a, b, block);
    step<4 * q + 3>(b, c, d, a, block);
}

template <std::size_t... q>
[[gnu::always_inline]] inline void all_steps(std::uint32_t& a, std::uint32_t& b, std::uint32_t& c, std::uint32_t& d,
                                             const std::uint8_t* block, std::index_sequence<q...>) {
    (quad<static_cast<int>(q)>(a, b, c, d, block), ...);
}

// Compresses `blocks` consecutive 64-byte blocks into state; data needs no alignment.
void compress(std::uint32_t state[4], const std::uint8_t* data, std::size_t blocks) {
    std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
    for (; blocks != 0; --blocks, data += 64) {
        const std::uint32_t a0 = a, b0 = b, c0 = c, d0 = d;
        all_steps(a, b, c, d, data, std::make_index_sequence<16>{});
        a += a0;
        b += b0;
        c += c0;
        d += d0;
    }
    state[0] = a;
    state[1] = b;
    state[2] = c;
    state[3] = d;
}

}  // namespace

Md5::Md5() : buffer_{} {
    std::memcpy(state_, kInitialState, sizeof state_);
}

void Md5::update(const void* data, std::size_t size) {
    if (size == 0) return;  // data may then be null, which memcpy must never see
    auto in = static_cast<const std::uint8_t*>(data);
    length_ += size;
    if (buffered_ != 0) {
        const std::size_t take = size < 64 - buffered_ ? size : 64 - buffered_;
        std::memcpy(buffer_ + buffered_, in, take);
        buffered_ += take;
        in += take;
        size -= take;
        if (buffered_ < 64) return;
        compress(state_, buffer_, 1);
        buffered_ = 0;
    }
    // Whole blocks are hashed where the caller keeps them; only a tail is copied.
    if (size >= 64) {
        compress(state_, in, size / 64);
        in += size / 64 * 64;
        size %= 64;
    }
    if (size != 0) {
        std::memcpy(buffer_, in, size);
        buffered_ = size;
    }
}

Md5Digest Md5::finish() {
    // Padding: 0x80, zeros up to 56 mod 64, then the bit length as 64-bit little-endian
    // (modulo 2^64 bits, as RFC 1321 has it).
    const std::uint64_t bits = length_ << 3;
    std::uint8_t tail[128] = {0x80};
    const std::size_t pad = buffered_ < 56 ? 56 - buffered_ : 120 - buffered_;
    for (int i = 0; i < 8; ++i) tail[pad + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    update(tail, pad + 8);

    Md5Digest digest;
    for (int i = 0; i < 4; ++i) store_le32(digest.data() + 4 * i, state_[i]);
    return digest;
}

Md5Digest md5(std::string_view data) {
    Md5 hash;
    hash.update(data.data(), data.size());
    return hash.finish();
}

std::string content_key(const Md5Digest& digest) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string key(2 * digest.size(), '\0');
    for (std::size_t i = 0; i < digest.size(); ++i) {
        key[2 * i] = kHex[digest[i] >> 4];
        key[2 * i + 1] = kHex[digest[i] & 0x0f];
    }
    return key;
}

}  // namespace engine
