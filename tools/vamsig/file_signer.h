// Signing update files with the publisher's secret key: FILE.sig beside each FILE.
#pragma once
#include <array>
#include <string>

#include "companions/update/signature/key_file.h"

namespace vamsig {

class FileSigner {
public:
    // Reads a secret key file (128 hexadecimal digits: the seed, then its public key); throws
    // std::runtime_error "PATH: REASON" when it is unreadable or its halves do not belong together.
    explicit FileSigner(const std::string& secret_key_file);
    ~FileSigner();
    FileSigner(const FileSigner&) = delete;
    FileSigner& operator=(const FileSigner&) = delete;

    // Writes file + ".sig", the detached signature of the file's whole content, through a
    // temporary file renamed into place; throws std::runtime_error with the reason.
    void sign(const std::string& file) const;

    update::PublicKey public_key() const;

private:
    std::array<unsigned char, update::kSecretKeyBytes> secret_key_{};
};

}  // namespace vamsig
