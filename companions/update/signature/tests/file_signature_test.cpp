// Detached signatures of update files, checked against real files in a scratch folder.
#include "companions/update/signature/file_signature.h"

#include <gtest/gtest.h>
#include <sodium.h>
#include <sys/stat.h>

#include <string>
#include <system_error>

#include "test_support/test_support.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// Makes a fresh libsodium signing pair on construction. sodium_init must run before
// crypto_sign_keypair; a repeated call also returns a non-negative value, so a test may build
// several pairs.
struct KeyPair {
    update::PublicKey public_key{};
    unsigned char secret_key[crypto_sign_SECRETKEYBYTES]{};
    KeyPair() {
        EXPECT_GE(sodium_init(), 0);
        crypto_sign_keypair(public_key.data(), secret_key);
    }
};

// Signs the content with the pair's secret key and returns the crypto_sign_BYTES raw bytes in a
// string, the form written to a .sig file.
std::string signature_of(std::string_view content, const KeyPair& keys) {
    std::string signature(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(content.data()), content.size(), keys.secret_key);
    return signature;
}

// Content that is signed and written to disk in most cases below; its CR LF line ends are just
// bytes to the signature.
constexpr std::string_view kContent = "VARNOLEX INCREMENT 2\r\nsig+ AAAAAAAAAAA=\r\n";

struct SignatureCase {
    const char* name;
    std::string file;  // content on disk
    // Builds the signature file's text from the signing pair and a second pair; null for the case
    // where no signature file is written.
    std::string (*signature)(const KeyPair& signer, const KeyPair& other);
    bool signature_exists;
    bool valid;
};

// The rows cover a signature by the wrong key, a file changed after signing, a signature one byte
// short or long, an empty signature and none at all. Only the two signed over exactly the bytes on
// disk with the signer's key are expected to verify.
const SignatureCase kCases[] = {
    {"good", std::string(kContent), [](const KeyPair& k, const KeyPair&) { return signature_of(kContent, k); }, true,
     true},
    {"empty_file_signed", "", [](const KeyPair& k, const KeyPair&) { return signature_of("", k); }, true, true},
    {"other_key", std::string(kContent), [](const KeyPair&, const KeyPair& o) { return signature_of(kContent, o); },
     true, false},
    {"altered_file", std::string(kContent) + "x",
     [](const KeyPair& k, const KeyPair&) { return signature_of(kContent, k); }, true, false},
    {"short_signature", std::string(kContent),
     [](const KeyPair& k, const KeyPair&) { return signature_of(kContent, k).substr(0, 63); }, true, false},
    {"signature_with_a_byte_more", std::string(kContent),
     [](const KeyPair& k, const KeyPair&) { return signature_of(kContent, k) + "\n"; }, true, false},
    {"empty_signature", std::string(kContent), [](const KeyPair&, const KeyPair&) { return std::string(); }, true,
     false},
    {"missing_signature", std::string(kContent), nullptr, false, false},
};

class FileSignature : public ::testing::TestWithParam<SignatureCase> {};

TEST_P(FileSignature, VerifiesOnlyTheSignersWholeFile) {
    const auto& row = GetParam();
    // Two independent pairs, so the other_key row signs with a key that file_signature_valid is
    // never given.
    const KeyPair signer, other;
    TempDir dir;
    write_file(dir.file("2.dat"), row.file);
    if (row.signature_exists) write_file(dir.file("2.dat.sig"), row.signature(signer, other));
    EXPECT_EQ(update::file_signature_valid(dir.file("2.dat"), dir.file("2.dat.sig"), signer.public_key), row.valid);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileSignature, ::testing::ValuesIn(kCases), test_support::RowName());

TEST(FileSignatureErrors, AFolderInTheSignaturesPlaceIsNoSignature) {
    const KeyPair keys;
    TempDir dir;
    write_file(dir.file("new.ver"), "2\r\n");
    // A directory in the signature's place is expected to give false rather than an exception,
    // unlike an unreadable signed file in the next test.
    ASSERT_EQ(::mkdir(dir.file("new.ver.sig").c_str(), 0755), 0);
    EXPECT_FALSE(update::file_signature_valid(dir.file("new.ver"), dir.file("new.ver.sig"), keys.public_key));
}

TEST(FileSignatureErrors, AFileThatCannotBeReadThrows) {
    const KeyPair keys;
    TempDir dir;
    write_file(dir.file("3.dat.sig"), signature_of("", keys));
    // First the signed file is missing, then a directory stands in its place; both are expected to
    // throw std::system_error instead of returning false.
    EXPECT_THROW(update::file_signature_valid(dir.file("3.dat"), dir.file("3.dat.sig"), keys.public_key),
                 std::system_error);
    ASSERT_EQ(::mkdir(dir.file("3.dat").c_str(), 0755), 0);
    EXPECT_THROW(update::file_signature_valid(dir.file("3.dat"), dir.file("3.dat.sig"), keys.public_key),
                 std::system_error);
}

TEST(BuiltInPublicKey, IsTheKeyFileTheBuildWasConfiguredWith) {
    // CONFIGURED_PUBLIC_KEY is a path supplied by the build; the compiled-in key must equal what
    // that file holds.
    EXPECT_EQ(update::built_in_public_key(), update::read_public_key_file(CONFIGURED_PUBLIC_KEY));
}

struct KeyTextCase {
    const char* name;
    std::string text;
    bool accepted;
};

// A public key needs exactly 64 digits, of either case, optionally followed by one LF or CR LF.
// The secret-key length of 128 digits, a non-digit, a second line end and a leading space are each
// refused.
const KeyTextCase kKeyTexts[] = {
    {"lower_case_with_lf", std::string(64, 'a') + "\n", true},
    {"upper_case_with_crlf", std::string(64, 'F') + "\r\n", true},
    {"without_line_end", std::string(64, '0'), true},
    {"one_digit_short", std::string(63, '0') + "\n", false},
    {"secret_key_length", std::string(128, '0') + "\n", false},
    {"not_hexadecimal", std::string(63, '0') + "g\n", false},
    {"two_line_ends", std::string(64, '0') + "\n\n", false},
    {"leading_space", " " + std::string(64, '0'), false},
};

class PublicKeyFile : public ::testing::TestWithParam<KeyTextCase> {};

TEST_P(PublicKeyFile, AcceptsOnlySixtyFourDigitsOnOneLine) {
    TempDir dir;
    write_file(dir.file("public.key"), GetParam().text);
    if (GetParam().accepted)
        EXPECT_NO_THROW(update::read_public_key_file(dir.file("public.key")));
    else
        EXPECT_THROW(update::read_public_key_file(dir.file("public.key")), std::runtime_error);
}

INSTANTIATE_TEST_SUITE_P(Texts, PublicKeyFile, ::testing::ValuesIn(kKeyTexts), test_support::RowName());

TEST(PublicKeyFile, WrittenTextReadsBackAsTheSameKey) {
    const KeyPair keys;
    TempDir dir;
    // Round trip: the lower-case text written by key_file_text must read back as the same 32
    // bytes.
    write_file(dir.file("public.key"), update::key_file_text(keys.public_key));
    EXPECT_EQ(update::read_public_key_file(dir.file("public.key")), keys.public_key);
}

}  // namespace
