// The update manifest: what it reads, what it refuses, and the SHA-256 it binds files with.
#include "companions/update/signature/update_manifest.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>

#include "platform/unique_fd.h"
#include "test_support/test_support.h"

namespace {

// FIPS 180-2 appendix B.1 ("abc") and the digest of no bytes.
constexpr const char* kAbcDigest = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr const char* kEmptyDigest = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

TEST(Sha256, MatchesTheStandardVectors) {
    // Both known digests must come out exactly, compared as the lower-case text hex_of produces.
    EXPECT_EQ(update::hex_of(update::sha256_of("abc")), kAbcDigest);
    EXPECT_EQ(update::hex_of(update::sha256_of("")), kEmptyDigest);
}

// Around the 64 KiB read of a descriptor, and the 64-byte block.
TEST(Sha256, OfADescriptorEqualsOfTheBytes) {
    test_support::TempDir dir;
    // The sizes straddle the 64-byte block and the 65,536-byte read buffer of
    // sha256_of_descriptor, so both a partial last read and an exact multiple of the buffer are
    // exercised.
    for (const std::size_t size : {0, 1, 63, 64, 65, 65'535, 65'536, 65'537, 200'000}) {
        std::string bytes;
        // Each byte depends on its position (i * 131 mod 251), so a chunk read twice or skipped
        // would change the digest.
        for (std::size_t i = 0; i < size; ++i) bytes += static_cast<char>(i * 131 % 251);
        test_support::write_file(dir.file("f"), bytes);
        const platform::UniqueFd fd(::open(dir.file("f").c_str(), O_RDONLY | O_CLOEXEC));
        ASSERT_TRUE(fd);
        // The offset is left where the caller had it, and does not count.
        ASSERT_EQ(::lseek(fd.get(), 5, SEEK_SET), 5);
        std::uint64_t read_size = 0;
        // Despite the offset of 5, both the digest and read_size must cover the whole file from
        // offset 0.
        EXPECT_EQ(update::sha256_of_descriptor(fd.get(), read_size), update::sha256_of(bytes)) << size;
        EXPECT_EQ(read_size, size);
    }
}

TEST(UpdateManifest, ReadsBackWhatItWrites) {
    // Includes a zero size, the largest accepted size of 1 GiB, and a name with a leading zero, so
    // names must be kept as text while numbers round-trip.
    const update::UpdateManifest manifest({{"new.ver", 13, 21, update::sha256_of("x")},
                                           {"7.exe", 7, 0, update::sha256_of("")},
                                           {"013.dat", 13, 1'073'741'824, update::sha256_of("abc")}});
    const std::string text = manifest.text();
    EXPECT_EQ(text.substr(0, text.find('\n')), "VARNOLEX UPDATE MANIFEST");
    EXPECT_NE(text.find(std::string("\n7.exe 7 0 ") + kEmptyDigest + "\n"), std::string::npos) << text;
    EXPECT_EQ(update::UpdateManifest::parse(text).entries(), manifest.entries());
    std::string crlf;
    // Rewrites every LF as CR LF; parse drops the CR before each LF, so the entries must still
    // match.
    for (const char c : text) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(update::UpdateManifest::parse(crlf).entries(), manifest.entries());
    ASSERT_NE(manifest.find("013.dat"), nullptr);
    EXPECT_EQ(manifest.find("013.dat")->version, 13);
    // find compares whole names only: "13.dat" does not find "013.dat", and the prefix "7.ex" does
    // not find "7.exe".
    EXPECT_EQ(manifest.find("13.dat"), nullptr);
    EXPECT_EQ(manifest.find("7.ex"), nullptr);
}

struct BadManifest {
    const char* name;
    std::string text;
    const char* reason_part;
};

const std::string kDigest = kAbcDigest;
const std::string kHeader = "VARNOLEX UPDATE MANIFEST\n";

const BadManifest kBad[] = {
    {"empty", "", "empty"},
    {"another_header", "VARNOLEX MANIFEST\n", "line 1"},
    {"no_last_line_end", kHeader + "1.exe 1 3 " + kDigest, "no line end"},
    {"three_fields", kHeader + "1.exe 1 " + kDigest + "\n", "line 2: not NAME"},
    {"five_fields", kHeader + "1.exe 1 3 " + kDigest + " x\n", "line 2: not NAME"},
    {"two_spaces", kHeader + "1.exe  1 3 " + kDigest + "\n", "line 2: not NAME"},
    {"a_name_with_a_slash", kHeader + "../1.exe 1 3 " + kDigest + "\n", "not a plain file name"},
    {"a_name_of_dots", kHeader + ".. 1 3 " + kDigest + "\n", "not a plain file name"},
    {"a_name_with_a_tab", kHeader + "1\t.exe 1 3 " + kDigest + "\n", "not a plain file name"},
    {"a_version_with_a_leading_zero", kHeader + "1.exe 01 3 " + kDigest + "\n", "version"},
    {"a_negative_version", kHeader + "1.exe -1 3 " + kDigest + "\n", "version"},
    {"a_version_past_64_bits", kHeader + "1.exe 9223372036854775808 3 " + kDigest + "\n", "version"},
    {"a_size_above_1_GiB", kHeader + "1.exe 1 1073741825 " + kDigest + "\n", "size"},
    {"a_size_in_hexadecimal", kHeader + "1.exe 1 0x3 " + kDigest + "\n", "size"},
    {"an_upper_case_digest", kHeader + "1.exe 1 3 " + std::string(64, 'A') + "\n", "SHA-256"},
    {"a_short_digest", kHeader + "1.exe 1 3 " + kDigest.substr(1) + "\n", "SHA-256"},
    {"a_name_twice", kHeader + "1.exe 1 3 " + kDigest + "\n1.exe 1 3 " + kDigest + "\n",
     "line 3: \"1.exe\" listed twice"},
    {"an_empty_line", kHeader + "\n", "line 2"},
};

class ManifestRefuses : public ::testing::TestWithParam<BadManifest> {};

TEST_P(ManifestRefuses, TextThatIsNotAManifest) {
    // A successful parse fails the row. A runtime_error must name the expected reason, and any
    // other exception type escapes and fails the test.
    try {
        update::UpdateManifest::parse(GetParam().text);
        ADD_FAILURE() << "parsed";
    } catch (const std::runtime_error& error) {
        EXPECT_NE(std::string(error.what()).find(GetParam().reason_part), std::string::npos) << error.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, ManifestRefuses, ::testing::ValuesIn(kBad), test_support::RowName());

// Damaged manifests, from one deterministic generator: each either reads, and then writes back to
// text that reads the same, or is refused with std::runtime_error; nothing else escapes.
TEST(UpdateManifest, DamagedTextReadsConsistentlyOrIsRefused) {
    const std::string valid = update::UpdateManifest({{"new.ver", 13, 21, update::sha256_of("x")},
                                                      {"7.exe", 7, 0, update::sha256_of("")},
                                                      {"13.dat", 13, 99, update::sha256_of("abc")}})
                                  .text();
    // A fixed seed, so every run produces the same 20,000 damaged texts.
    std::mt19937 random(20261213);
    // Characters the parser treats specially: separators, line ends, path characters, digits and
    // letters of both cases, a minus sign, DEL and a high byte.
    const std::string alphabet = " \n\r\t/.0123456789abcdefABCDEF-\x7f\xff";
    int parsed = 0;
    for (int round = 0; round < 20'000; ++round) {
        std::string text = valid;
        // Each round makes one to four random edits: replace one character, insert one, or erase
        // up to eight at the chosen position.
        for (int change = 0, changes = 1 + static_cast<int>(random() % 4); change < changes; ++change) {
            const std::size_t at = random() % (text.size() + 1);
            switch (random() % 3) {
                case 0:
                    if (at < text.size()) text[at] = alphabet[random() % alphabet.size()];
                    break;
                case 1:
                    text.insert(text.begin() + static_cast<std::ptrdiff_t>(at), alphabet[random() % alphabet.size()]);
                    break;
                default:
                    if (at < text.size()) text.erase(at, 1 + random() % 8);
                    break;
            }
        }
        try {
            const auto manifest = update::UpdateManifest::parse(text);
            ++parsed;
            // Whatever parses must write and reparse to the same entries, so text() and parse()
            // agree on every form that is accepted.
            EXPECT_EQ(update::UpdateManifest::parse(manifest.text()).entries(), manifest.entries()) << text;
        } catch (const std::runtime_error&) {}
    }
    EXPECT_GT(parsed, 0);  // some damage leaves a manifest, so the reading path ran too
}

TEST(UpdateManifest, RefusesOneLargerThanAManifestMayBe) {
    std::string text = kHeader;
    // Adds lines until the text just exceeds kMaxManifestBytes; each line is valid by itself, so
    // only the size check can refuse the text.
    for (int i = 0; text.size() <= update::kMaxManifestBytes; ++i)
        text += std::to_string(i) + ".dat 1 3 " + kDigest + "\n";
    EXPECT_THROW(update::UpdateManifest::parse(text), std::runtime_error);
}

}  // namespace
