/*
 * Signs files with a secret key whose last bytes are its public key. The constructor loads the
 * key, wipes the loaded copy, and rebuilds the key pair from its seed to check that both halves
 * agree. sign reads the whole file up to a size bound, makes a detached libsodium signature of it,
 * and writes that signature to FILE.sig. The destructor wipes the key.
 */
#include "tools/vamsig/file_signer.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "companions/update/signature/file_signature.h"
#include "platform/text_file.h"

namespace vamsig {

FileSigner::FileSigner(const std::string& secret_key_file) {
    // sodium_init returns 1 when already started, so only a negative value is failure.
    if (sodium_init() < 0) throw std::runtime_error("the signing library cannot start");
    auto bytes = update::read_key_file(secret_key_file, update::kSecretKeyBytes);
    std::copy(bytes.begin(), bytes.end(), secret_key_.begin());
    sodium_memzero(bytes.data(), bytes.size());
    // A key whose public half is not its seed's would sign what no one can verify.
    update::PublicKey derived{};
    std::array<unsigned char, update::kSecretKeyBytes> rederived{};
    // Only the seed, the first bytes of secret_key_, is read here.
    crypto_sign_seed_keypair(derived.data(), rederived.data(), secret_key_.data());
    sodium_memzero(rederived.data(), rederived.size());
    if (derived != public_key())
        throw std::runtime_error(secret_key_file + ": the public half does not belong to the secret seed");
}

FileSigner::~FileSigner() {
    sodium_memzero(secret_key_.data(), secret_key_.size());
}

update::PublicKey FileSigner::public_key() const {
    update::PublicKey key{};
    // The public key is the last kPublicKeyBytes of the secret key.
    std::copy(secret_key_.end() - update::kPublicKeyBytes, secret_key_.end(), key.begin());
    return key;
}

void FileSigner::sign(const std::string& file) const {
    const auto read = platform::read_regular_file(file, update::kMaxSignedFileBytes);
    if (read.failure != platform::FileRead::Failure::None) throw std::runtime_error(file + ": " + read.reason());
    // The signature has a fixed length, so the length output of crypto_sign_detached is not
    // needed.
    std::string signature(update::kSignatureBytes, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(read.text.data()), read.text.size(),
                         secret_key_.data());
    if (const int error = platform::replace_file(file + ".sig", signature); error != 0)
        throw std::runtime_error(file + ".sig: " + std::strerror(error));
}

}  // namespace vamsig
