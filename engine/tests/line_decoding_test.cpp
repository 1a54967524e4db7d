// Base64, key digest, line cipher and the line codec that combines them.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>

#include "engine/src/base64.h"
#include "engine/src/errors.h"
#include "engine/src/key_digest.h"
#include "engine/src/line_cipher.h"
#include "engine/src/line_codec.h"
#include "engine/src/pi_words.h"
#include "test_support/test_support.h"

namespace engine {
namespace {

// Each byte becomes two lowercase hex digits, high nibble first, so digests compare directly with
// the reference strings; for example 0x2a gives "2a".
std::string hex(const std::vector<std::uint8_t>& bytes) {
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const auto b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Each key byte keeps the low 8 bits of one Mersenne Twister draw, so a given seed always yields
// the same key and every cipher test is reproducible.
LineKey key_from(std::uint32_t seed) {
    std::mt19937 rng(seed);
    LineKey key{};
    for (auto& b : key) b = static_cast<std::uint8_t>(rng());
    return key;
}

// ---- key digest -----------------------------------------------------------------------------

struct DigestVector {
    const char* name;
    std::string_view data;
    // The first 16 output bytes as 32 lowercase hex digits, in the form hex() produces.
    const char* first16;
};
// Reference values of the key digest, cut to 16 bytes.
constexpr DigestVector kDigestVectors[] = {
    {"abc", "abc", "2aa17baa76a4c4cd4b73a5f934b4cc1a"},
    {"empty", "", "0bd132aa831c56ac1f92e61084a342d2"},
};

class KeyDigestVectors : public ::testing::TestWithParam<DigestVector> {};

TEST_P(KeyDigestVectors, MatchReference) {
    // Only 16 bytes are requested, so the result is exactly the 32 digits stored in the row.
    EXPECT_EQ(hex(derive_key(GetParam().data, 16)), GetParam().first16);
}

INSTANTIATE_TEST_SUITE_P(, KeyDigestVectors, ::testing::ValuesIn(kDigestVectors), test_support::RowName());

TEST(KeyDigest, ShorterCutsArePrefixesAndLengthIsBounded) {
    // 256 is the longest output asked for here; 257 is expected to throw just below.
    const auto full = derive_key("passphrase", 256);
    ASSERT_EQ(full.size(), 256u);
    // The lengths include 0 and values on both sides of 8 and 16, and each shorter output must
    // equal the leading bytes of the 256-byte one.
    for (const std::size_t n : {0u, 1u, 7u, 8u, 9u, 16u, 255u}) {
        const auto cut = derive_key("passphrase", n);
        EXPECT_TRUE(std::equal(cut.begin(), cut.end(), full.begin())) << n;
    }
    EXPECT_THROW(derive_key("x", 257), std::invalid_argument);
}

TEST(KeyDigest, EveryPaddingLengthDiffers) {
    // Inputs of 0..17 bytes exercise every position of the mixing key at the finish.
    std::set<std::string> seen;
    std::string data;
    // Each pass appends one 'a', so the inputs run from 0 to 17 bytes, and all 18 digests must be
    // distinct for the set to reach 18.
    for (int n = 0; n < 18; ++n, data += 'a') seen.insert(hex(derive_key(data, 16)));
    EXPECT_EQ(seen.size(), 18u);
}

// ---- line cipher ----------------------------------------------------------------------------

TEST(PiWords, StartWithTheKnownDigits) {
    // 18 P-array words plus four 256-word S-boxes make 1042 words, so index 1041 is the last;
    // indices 17 and 18 check the boundary between the two parts.
    EXPECT_EQ(kPiWords[0], 0x243F6A88u);
    EXPECT_EQ(kPiWords[17], 0x8979FB1Bu);    // the last word of the P-array
    EXPECT_EQ(kPiWords[18], 0xD1310BA6u);    // the first word of the S-boxes
    EXPECT_EQ(kPiWords[1041], 0x3AC372E6u);  // the last word of the S-boxes
}

// Eight keys with 100 random pairs each: one encrypt must match decrypt, and a second encrypt must
// restore the input.
TEST(LineCipher, TransformIsItsOwnInverseAndEqualsDecryptDirection) {
    for (std::uint32_t seed = 1; seed <= 8; ++seed) {
        const LineCipher cipher(key_from(seed));
        std::mt19937 rng(seed * 7919);
        for (int i = 0; i < 100; ++i) {
            const auto l0 = static_cast<std::uint32_t>(rng()), r0 = static_cast<std::uint32_t>(rng());
            std::uint32_t l = l0, r = r0;
            cipher.encrypt(l, r);
            std::uint32_t dl = l0, dr = r0;
            cipher.decrypt(dl, dr);
            EXPECT_EQ(l, dl);
            EXPECT_EQ(r, dr);
            // Applying encrypt again to its own output must give back the original halves.
            cipher.encrypt(l, r);
            EXPECT_EQ(l, l0);
            EXPECT_EQ(r, r0);
        }
    }
}

TEST(LineCipher, BlockTransformIsTheFullTransformOnLittleEndianHalves) {
    const LineCipher cipher(key_from(42));
    std::mt19937 rng(3);
    for (int i = 0; i < 100; ++i) {
        std::uint8_t block[8];
        for (auto& b : block) b = static_cast<std::uint8_t>(rng());
        // Bytes 0..3 and 4..7 are read little-endian. The top byte is widened to uint32_t before
        // the shift by 24, because a promoted int with its high bit set would overflow when
        // shifted.
        std::uint32_t l = block[0] | block[1] << 8 | block[2] << 16 | std::uint32_t{block[3]} << 24;
        std::uint32_t r = block[4] | block[5] << 8 | block[6] << 16 | std::uint32_t{block[7]} << 24;
        cipher.encrypt(l, r);
        cipher.transform_block(block);
        // After transform_block, the block is reread the same way and must equal the halves that
        // encrypt produced.
        EXPECT_EQ(block[0] | block[1] << 8 | block[2] << 16 | std::uint32_t{block[3]} << 24, l);
        EXPECT_EQ(block[4] | block[5] << 8 | block[6] << 16 | std::uint32_t{block[7]} << 24, r);
    }
}

TEST(LineCipher, FirstScheduleStepEqualsTheFoldOfTheKeyedPArray) {
    // Recompute the P-array after XORing in the key, then check E(0, 0) against the fold.
    const LineKey key = key_from(9);
    // Each word takes four key bytes big-endian, and the modulo repeats the 16-byte key; for
    // example, i = 4 uses key[0..3] again.
    std::uint32_t p[18];
    for (std::size_t i = 0; i < 18; ++i) {
        std::uint32_t word = 0;
        for (std::size_t b = 0; b < 4; ++b) word = (word << 8) | key[(4 * i + b) % 16];
        p[i] = kPiWords[i] ^ word;
    }
    // even folds p[0], p[2] … p[16] and odd folds p[1] … p[17]; these two XORs are expected as the
    // first two scheduled P entries.
    std::uint32_t even = 0, odd = 0;
    for (std::size_t i = 0; i < 18; i += 2) {
        even ^= p[i];
        odd ^= p[i + 1];
    }
    const LineCipher cipher(key);
    EXPECT_EQ(cipher.p_array()[0], even);
    EXPECT_EQ(cipher.p_array()[1], odd);
}

// ---- Base64 ---------------------------------------------------------------------------------

struct Base64Case {
    const char* name;
    std::string_view text;
    std::string_view bytes;
};
// Standard vectors, then the decoder's leniency: any character of '+'..'z' outside the
// alphabet counts as 127, decoding goes on after '=', and an incomplete group decodes as padded.
const Base64Case kBase64Cases[] = {
    {"empty", "", ""},
    {"one_byte", "QQ==", "A"},
    {"two_bytes", "QUI=", "AB"},
    {"three_bytes", "QUJD", "ABC"},
    {"goes_on_after_padding", "QQ==QQ==", "AA"},
    {"dash_is_127", "-A==", std::string_view("\xFC", 1)},
    {"colon_is_127", "A:==", std::string_view("\x07", 1)},
    {"equals_mid_group_is_127", "A=AA", std::string_view("\x07\xF0\x00", 3)},
    {"sixteen_chars_twelve_bytes", "QUJDREVGR0hJSktM", "ABCDEFGHIJKL"},
    {"unpadded_two_chars", "QQ", "A"},
    {"unpadded_three_chars", "QUI", "AB"},
    {"lone_trailing_char", "QUJDQ", "ABC"},
};

class Base64Decoding : public ::testing::TestWithParam<Base64Case> {};

TEST_P(Base64Decoding, GivesExpectedBytes) {
    EXPECT_EQ(base64_decode(GetParam().text), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(, Base64Decoding, ::testing::ValuesIn(kBase64Cases), test_support::RowName());

TEST(Base64, CharactersOutsidePlusToZAreRefused) {
    // Each text holds one character outside '+'..'z': a space, '{' just above 'z', 0x80, '*' just
    // below '+', 0x7F, or NUL.
    for (const std::string_view text : std::initializer_list<std::string_view>{
             "QQ= =", "Q Q=", "QQ{=", "QQ==\x80", "QQ==*", "QQ==QQ\x7f", std::string_view("QQ\0=", 4)}) {
        // The exception is caught rather than checked with EXPECT_THROW, so both its message and
        // its error class can be checked.
        try {
            base64_decode(text);
            ADD_FAILURE() << "accepted " << text;
        } catch (const Exception& e) {
            EXPECT_STREQ(e.what(), "Invalid Base64 Character");
            EXPECT_EQ(e.error_class(), ErrorClass::Exception);
        }
    }
}

TEST(Base64, EncodeDecodeRoundTripsEveryLength) {
    std::mt19937 rng(11);
    // Lengths 0 to 69 cover every remainder modulo 3, so both padded forms and the unpadded form
    // are encoded and decoded.
    for (std::size_t n = 0; n < 70; ++n) {
        std::string bytes(n, '\0');
        for (auto& c : bytes) c = static_cast<char>(rng());
        const std::string text = base64_encode(bytes);
        // The encoder always pads, so its output length is a multiple of 4.
        EXPECT_EQ(text.size() % 4, 0u);
        EXPECT_EQ(base64_decode(text), bytes) << n;
    }
}

// ---- line codec -----------------------------------------------------------------------------

TEST(LineCodec, RecordsRoundTripAcrossBlockBoundaries) {
    const LineCipher cipher(key_from(5));
    // Lengths 0 to 33 cross the block edges at 8, 16, 24 and 32.
    for (std::size_t n = 0; n <= 33; ++n) {
        std::string record(n, '\0');
        for (std::size_t i = 0; i < n; ++i) record[i] = static_cast<char>(i * 37 + 1);
        const std::string line = encode_line(record, cipher);
        // A line always carries n/8 + 1 blocks: 7 bytes give 8, and 8 bytes give 16, because the
        // last block needs room for its count byte.
        EXPECT_EQ(base64_decode(line).size(), (n / 8 + 1) * 8) << n;
        std::string decoded;
        decode_line_into(line, cipher, decoded);
        EXPECT_EQ(decoded, record) << n;
    }
}

TEST(LineCodec, SevenAndEightByteRecordsTakeOneAndTwoBlocks) {
    const LineCipher cipher(key_from(6));
    // One 8-byte block encodes as 12 Base64 characters; two blocks, 16 bytes, encode as 24.
    EXPECT_EQ(encode_line("Name=ke", cipher).size(), 12u);
    EXPECT_EQ(encode_line("Name=key", cipher).size(), 24u);
}

TEST(LineCodec, DecodeLineUsesTheKey) {
    const LineKey key = key_from(7);
    // decode_line takes the key rather than a cipher, so it must build a matching cipher itself.
    EXPECT_EQ(decode_line(encode_line("Trojan=ABCDEF", LineCipher(key)), key), "Trojan=ABCDEF");
}

TEST(LineCodec, ShortOrDamagedBlocksAreInvalidFormat) {
    const LineKey key = key_from(8);
    const LineCipher cipher(key);
    // The block is zeroed with the count in its last byte, then transformed; because the transform
    // is its own inverse, decrypting this block yields that count again.
    auto block_with_count = [&](std::uint8_t count) {
        std::string plain(8, '\0');
        plain[7] = static_cast<char>(count);
        cipher.transform_block(reinterpret_cast<std::uint8_t*>(plain.data()));
        return plain;
    };
    // Rejected inputs: no bytes, 7 bytes (less than one block), and counts of 9 and 255, which
    // exceed the 8-byte block.
    for (const std::string& bytes : {std::string(), std::string(7, 'x'), block_with_count(9), block_with_count(255)}) {
        try {
            decrypt_blocks(bytes, key);
            ADD_FAILURE() << "accepted " << bytes.size() << " bytes";
        } catch (const ECipherException& e) {
            EXPECT_STREQ(e.what(), "Invalid file format");
        }
    }
    // A count of 8 keeps the whole last block, the count byte included.
    EXPECT_EQ(decrypt_blocks(block_with_count(8), key), std::string(7, '\0') + "\x08");
    // An empty line gives no block, so it fails in the same way.
    EXPECT_THROW(decode_line("", key), ECipherException);
}

TEST(LineCodec, BytesAfterTheLastWholeBlockAreIgnored) {
    const LineKey key = key_from(10);
    // Three extra bytes after the encoded blocks form a partial block that decrypt_blocks must
    // skip.
    std::string bytes = base64_decode(encode_line("A=B", LineCipher(key)));
    bytes += "xyz";
    EXPECT_EQ(decrypt_blocks(bytes, key), "A=B");
}

}  // namespace
}  // namespace engine
