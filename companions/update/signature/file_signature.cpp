/*
 * Checks detached signatures with libsodium. The file overloads read the signed file through
 * signed_content, which throws on any failure. They read the signature file capped at
 * kSignatureBytes, and a failure there only gives false. Both paths end in signature_valid, and
 * the overloads without a key pass built_in_public_key.
 */
#include "companions/update/signature/file_signature.h"

#include <sodium.h>

#include <cerrno>
#include <system_error>

#include "platform/text_file.h"

namespace update {
namespace {

// These tie the header's sizes to libsodium's, so key and signature bytes can be passed to it as
// they are.
static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSecretKeyBytes == crypto_sign_SECRETKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);

std::string signed_content(const std::string& file) {
    auto read = platform::read_regular_file(file, kMaxSignedFileBytes);
    switch (read.failure) {
        case platform::FileRead::Failure::None:
            return std::move(read.text);
        case platform::FileRead::Failure::NotRegular:
            throw std::system_error(EINVAL, std::generic_category(), file + ": not a regular file");
        case platform::FileRead::Failure::TooLarge:
            throw std::system_error(EFBIG, std::generic_category(), file);
        // Open and Read failures fall through to the throw below, carrying the errno that
        // read_regular_file recorded.
        case platform::FileRead::Failure::Open:
        case platform::FileRead::Failure::Read:
            break;
    }
    throw std::system_error(read.error, std::generic_category(), file);
}

}  // namespace

bool file_signature_valid(const std::string& file, const std::string& signature_file) {
    return file_signature_valid(file, signature_file, built_in_public_key());
}

bool file_signature_valid(const std::string& file, const std::string& signature_file, const PublicKey& key) {
    const std::string content = signed_content(file);
    // A longer signature file fails as too large.
    const auto signature = platform::read_regular_file(signature_file, kSignatureBytes);
    // Any failure of the signature file, whether missing, unreadable or not regular, gives false
    // rather than an exception.
    if (signature.failure != platform::FileRead::Failure::None) return false;
    return signature_valid(content, signature.text, key);
}

bool signature_valid(std::string_view content, std::string_view signature) {
    return signature_valid(content, signature, built_in_public_key());
}

bool signature_valid(std::string_view content, std::string_view signature, const PublicKey& key) {
    // This check comes before verifying because crypto_sign_verify_detached reads exactly
    // crypto_sign_BYTES from the pointer; a 63-byte signature would otherwise be read past its
    // end.
    if (signature.size() != kSignatureBytes) return false;
    if (sodium_init() < 0) return false;  // no trustworthy verifier: nothing counts as signed
    // crypto_sign_verify_detached returns 0 only when the signature matches the whole content
    // under key.
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                       key.data()) == 0;
}

}  // namespace update
