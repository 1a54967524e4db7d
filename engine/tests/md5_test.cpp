#include "engine/src/md5.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

using engine::content_key;
using engine::Md5;
using engine::md5;
using engine::Md5Digest;

struct Vector {
    std::string_view name;
    std::string_view input;
    std::string_view key;  // content_key of the digest
};

// Names each instance of a table-driven test after its row, and prints the row by that name.
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row>& row) {
    return std::string(row.param.name);
}
void PrintTo(const Vector& row, std::ostream* out) {
    *out << row.name;
}

// The test suite of RFC 1321, appendix A.5, digests upper-cased.
constexpr Vector kRfc1321Suite[] = {
    {"Empty", "", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"MessageDigest", "message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"EightyDigits", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

class Md5Rfc1321 : public testing::TestWithParam<Vector> {};

TEST_P(Md5Rfc1321, OneShot) {
    EXPECT_EQ(content_key(md5(GetParam().input)), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Suite, Md5Rfc1321, testing::ValuesIn(kRfc1321Suite), row_name<Vector>);

// The first n bytes of "abcdefghijklmnopqrstuvwxyz" repeated, around the lengths where padding
// changes shape: 55 is the longest message whose length still fits its last block, 56-63 push
// the length field into an extra block, 64 is a whole block. Digests from coreutils md5sum:
//   yes abcdefghijklmnopqrstuvwxyz | tr -d '\n' | head -c N | md5sum
struct Boundary {
    std::string_view name;
    std::size_t length;
    std::string_view key;
};

constexpr Boundary kPaddingBoundaries[] = {
    {"Len0", 0, "D41D8CD98F00B204E9800998ECF8427E"},     {"Len1", 1, "0CC175B9C0F1B6A831C399E269772661"},
    {"Len55", 55, "0D7AE056B2F015CD7DC67494EFD658F1"},   {"Len56", 56, "31FCFB5165169EB55898E7E4CF34D19A"},
    {"Len57", 57, "FD62AFAF3AA1E2A52882CB464F5CCC4D"},   {"Len63", 63, "1B30C0670C15E7DA3C2BA7BCE77EBE99"},
    {"Len64", 64, "A2EAF6295C32ADC403865FD96A2F182B"},   {"Len65", 65, "EBA2CCE0CA8DF47E62414A736B3105A2"},
    {"Len119", 119, "B05187E08DA41FA3EF16BD56AFAAFD99"}, {"Len120", 120, "62AF9B597A9F55E16AB2B897387FC052"},
    {"Len127", 127, "F41F37F8B5A7782D5CFEAFC43E3D3C1C"}, {"Len128", 128, "3E8C1CCBD71838EF3DF4B72E57FB9BF6"},
    {"Len129", 129, "A9CA66CD8DD6B0F6D8CBB6A21BBF5206"},
};

std::string alphabet_prefix(std::size_t length) {
    std::string text(length, '\0');
    for (std::size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + i % 26);
    return text;
}

void PrintTo(const Boundary& row, std::ostream* out) {
    *out << row.name;
}

class Md5PaddingBoundary : public testing::TestWithParam<Boundary> {};

TEST_P(Md5PaddingBoundary, MatchesMd5sum) {
    EXPECT_EQ(content_key(md5(alphabet_prefix(GetParam().length))), GetParam().key);
}

INSTANTIATE_TEST_SUITE_P(Lengths, Md5PaddingBoundary, testing::ValuesIn(kPaddingBoundaries), row_name<Boundary>);

// 2^29 + 1 zero bytes: the bit count, 2^32 + 8, needs the upper half of the length field.
// Digest from: head -c 536870913 /dev/zero | md5sum
TEST(Md5, BitLengthBeyondThirtyTwoBits) {
    const std::vector<char> zeros(1 << 20);
    Md5 hash;
    for (int i = 0; i < 512; ++i) hash.update(zeros.data(), zeros.size());
    hash.update(zeros.data(), 1);
    EXPECT_EQ(content_key(hash.finish()), "EA3B62C6B93CB3625A1FD76777985F5A");
}

TEST(ContentKey, EveryHexDigitUpperCaseHighNibbleFirst) {
    const Md5Digest digest = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef,
                              0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
    EXPECT_EQ(content_key(digest), "0123456789ABCDEFFEDCBA9876543210");
}

std::string random_bytes(std::mt19937& random, std::size_t length) {
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Three blocks and a bit, so that splits fall before, inside and after whole blocks.
TEST(Md5Streaming, EveryTwoWaySplitEqualsOneShot) {
    std::mt19937 random(1321);
    const std::string message = random_bytes(random, 3 * 64 + 11);
    const Md5Digest whole = md5(message);
    for (std::size_t split = 0; split <= message.size(); ++split) {
        Md5 hash;
        hash.update(message.data(), split);
        hash.update(message.data() + split, message.size() - split);
        EXPECT_EQ(hash.finish(), whole) << "split at " << split;
    }
}

// Fixed-size pieces leave every possible remainder in the internal block buffer between calls,
// including pieces that complete a buffered block and then carry whole blocks of their own.
TEST(Md5Streaming, EveryPieceSizeEqualsOneShot) {
    std::mt19937 random(64);
    const std::string message = random_bytes(random, 5 * 64 + 7);
    const Md5Digest whole = md5(message);
    for (std::size_t piece = 1; piece <= 2 * 64 + 1; ++piece) {
        Md5 hash;
        for (std::size_t at = 0; at < message.size(); at += piece)
            hash.update(message.data() + at, std::min(piece, message.size() - at));
        EXPECT_EQ(hash.finish(), whole) << "pieces of " << piece;
    }
}

TEST(Md5Streaming, EmptyUpdatesChangeNothing) {
    Md5 hash;
    hash.update(nullptr, 0);
    hash.update("ab", 2);
    hash.update(nullptr, 0);
    hash.update("c", 1);
    EXPECT_EQ(hash.finish(), md5("abc"));
}

// MD5 written out as RFC 1321 section 3 describes it, favouring plainness over speed: the whole
// padded message in memory, the sine table computed, the four rounds in a loop with the
// textbook round functions and word schedule.
Md5Digest reference_md5(std::string_view message) {
    std::uint32_t t[64];
    for (int i = 0; i < 64; ++i)
        t[i] = static_cast<std::uint32_t>(std::floor(std::fabs(std::sin(i + 1.0)) * 4294967296.0));
    constexpr int shifts[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

    std::vector<std::uint8_t> padded(message.begin(), message.end());
    padded.push_back(0x80);
    while (padded.size() % 64 != 56) padded.push_back(0);
    const std::uint64_t bit_length = static_cast<std::uint64_t>(message.size()) * 8;
    for (int i = 0; i < 8; ++i) padded.push_back(static_cast<std::uint8_t>(bit_length >> (8 * i)));

    std::uint32_t state[4] = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
    for (std::size_t block = 0; block < padded.size(); block += 64) {
        std::uint32_t x[16];
        for (int j = 0; j < 16; ++j) {
            const std::uint8_t* p = &padded[block + 4 * static_cast<std::size_t>(j)];
            x[j] = static_cast<std::uint32_t>(p[0] | p[1] << 8 | p[2] << 16) | static_cast<std::uint32_t>(p[3]) << 24;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        for (int i = 0; i < 64; ++i) {
            const int round = i / 16;
            std::uint32_t f = 0;
            int k = 0;
            switch (round) {
                case 0:
                    f = (b & c) | (~b & d);
                    k = i;
                    break;
                case 1:
                    f = (b & d) | (c & ~d);
                    k = (1 + 5 * i) % 16;
                    break;
                case 2:
                    f = b ^ c ^ d;
                    k = (5 + 3 * i) % 16;
                    break;
                default:
                    f = c ^ (b | ~d);
                    k = (7 * i) % 16;
                    break;
            }
            const std::uint32_t sum = a + f + x[k] + t[i];
            const int s = shifts[round][i % 4];
            const std::uint32_t rotated = (sum << s) | (sum >> (32 - s));
            a = d;
            d = c;
            c = b;
            b = b + rotated;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
    }

    Md5Digest digest;
    for (int i = 0; i < 16; ++i)
        digest[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(state[i / 4] >> (8 * (i % 4)));
    return digest;
}

TEST(Md5Reference, AgreesWithRfc1321Suite) {
    for (const Vector& vector : kRfc1321Suite)
        EXPECT_EQ(content_key(reference_md5(vector.input)), vector.key) << vector.name;
}

// Every length through four blocks, then longer random lengths, all of random content.
TEST(Md5Reference, AgreesOnSeededRandomInputs) {
    std::mt19937 random(0x5eed);
    std::vector<std::size_t> lengths;
    for (std::size_t length = 0; length <= 4 * 64; ++length) lengths.push_back(length);
    for (int i = 0; i < 50; ++i) lengths.push_back(random() % 20000);
    for (const std::size_t length : lengths) {
        const std::string message = random_bytes(random, length);
        EXPECT_EQ(md5(message), reference_md5(message)) << "length " << length;
    }
}

}  // namespace
