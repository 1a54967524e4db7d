/*
 * Derives up to 256 key bytes from data. Each byte is XORed into a circular 256-byte pool Q and
 * into the first eight bytes of a 16-byte state K, and K is mixed after every eight bytes. finish
 * pads up to one more mixing and enciphers Q under K; derive_key keeps the first n bytes.
 */
#include "engine/src/key_digest.h"

#include <algorithm>
#include <array>
#include <stdexcept>

#include "engine/src/digest_cipher.h"
#include "engine/src/le_words.h"
#include "engine/src/pi_words.h"

namespace engine {
namespace {

class KeyDigest {
public:
    KeyDigest() {
        for (std::size_t i = 0; i < q_.size(); ++i)
            q_[i] = static_cast<std::uint8_t>(kPiWords[i / 4] >> (24 - 8 * (i % 4)));
        k_.fill(0x55);
    }

    void feed(std::uint8_t x) {
        q_[qp_] ^= x;
        qp_ = (qp_ + 1) % q_.size();
        k_[kp_++] ^= x;
        if (kp_ == 8) {
            std::uint32_t a = load_le32(&k_[12]), b = load_le32(&k_[8]);
            std::uint32_t c = load_le32(&k_[4]), d = load_le32(&k_[0]);
            for (int i = 0; i < 4; ++i) mix(a, b, c, d);
            store_le32(&k_[0], a);
            store_le32(&k_[4], b);
            store_le32(&k_[8], c);
            store_le32(&k_[12], d);
            kp_ = 0;
        }
    }

    // Pads (always ending with a mixing of K), then enciphers Q under K.
    const std::array<std::uint8_t, 256>& finish() {
        // pad counts the bytes still needed before K mixes. With 3 bytes fed, pad is 5: one 0x01
        // and four zeros. With kp_ at 0, a full eight bytes are fed. The pad bytes reach Q as
        // well.
        const std::size_t pad = 8 - kp_;
        feed(0x01);
        for (std::size_t i = 1; i < pad; ++i) feed(0x00);
        const DigestCipher cipher(k_, 8);
        for (std::size_t block = 0; block < q_.size(); block += 16) cipher.encrypt_block(&q_[block]);
        return q_;
    }

private:
    std::array<std::uint8_t, 256> q_{};
    std::size_t qp_ = 0;
    std::array<std::uint8_t, 16> k_{};
    std::size_t kp_ = 0;
};

}  // namespace

std::vector<std::uint8_t> derive_key(std::string_view data, std::size_t n) {
    if (n > 256) throw std::invalid_argument("derive_key: at most 256 bytes");
    KeyDigest digest;
    for (const char x : data) digest.feed(static_cast<std::uint8_t>(x));
    const auto& q = digest.finish();
    return {q.begin(), q.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace engine
