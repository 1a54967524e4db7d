/*
 * Makes an Ed25519 key pair with libsodium and writes it as two new key files, the secret one
 * first. Both names are checked to be free and distinct before any key exists. Each file is
 * written to a mkstemp temporary, given its mode, synced, and moved to its name by a rename that
 * never replaces. If the public file cannot be written, the secret file is removed again, so that
 * failure leaves neither file behind.
 */
#include "tools/vamsig/key_generation.h"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "companions/update/signature/key_file.h"
#include "platform/rename_no_replace.h"
#include "platform/unique_fd.h"
#include "platform/write_all.h"

namespace vamsig {
namespace {

[[noreturn]] void fail(const std::string& path, int error) {
    throw std::runtime_error(path + ": " + std::strerror(error));
}

void refuse_existing(const std::string& path) {
    struct stat info {};
    // lstat, not stat, so a symbolic link counts as existing even when it dangles.
    if (::lstat(path.c_str(), &info) == 0) throw std::runtime_error(path + ": exists already; it is not replaced");
    // Any failure other than ENOENT, such as a directory that cannot be searched, is reported
    // rather than taken to mean the name is free.
    if (errno != ENOENT) fail(path, errno);
}

// The temporary file is made with mkstemp, so it is the caller's alone (mode 0600) from the start.
void write_new_key_file(const std::string& path, const std::string& text, mode_t mode) {
    std::string temporary = path + ".tmp-XXXXXX";
    platform::UniqueFd fd(::mkstemp(temporary.data()));
    if (!fd) fail(path, errno);
    const bool written = ::fchmod(fd.get(), mode) == 0 && platform::write_all(fd.get(), text) && ::fsync(fd.get()) == 0;
    // Taken before reset() closes the descriptor, since close may change errno; because && stops
    // at the first false step, this is the errno of the step that failed.
    const int error = errno;
    fd.reset();
    if (!written) {
        ::unlink(temporary.c_str());
        fail(path, error);
    }
    // A file made after refuse_existing ran makes this rename fail with EEXIST instead of being
    // overwritten, and it gets the same message as the earlier check.
    const auto renamed = platform::rename_no_replace(AT_FDCWD, temporary.c_str(), AT_FDCWD, path.c_str());
    if (!renamed) {
        ::unlink(temporary.c_str());
        if (renamed.error == EEXIST) throw std::runtime_error(path + ": exists already; it is not replaced");
        fail(path, renamed.error);
    }
}

}  // namespace

void generate_key_pair(const std::string& public_key_file, const std::string& secret_key_file) {
    if (public_key_file == secret_key_file) throw std::runtime_error(public_key_file + ": named for both keys");
    refuse_existing(public_key_file);
    refuse_existing(secret_key_file);
    if (sodium_init() < 0) throw std::runtime_error("the signing library cannot start");
    update::PublicKey public_key{};
    std::array<unsigned char, update::kSecretKeyBytes> secret_key{};
    crypto_sign_keypair(public_key.data(), secret_key.data());
    const std::string secret_text = update::key_file_text(secret_key);
    // Only the raw array is cleared here; secret_text still holds the key until it is destroyed at
    // the end of the function.
    sodium_memzero(secret_key.data(), secret_key.size());
    write_new_key_file(secret_key_file, secret_text, 0600);
    try {
        write_new_key_file(public_key_file, update::key_file_text(public_key), 0644);
    } catch (...) {
        ::unlink(secret_key_file.c_str());  // half a pair is of no use
        throw;
    }
}

}  // namespace vamsig
