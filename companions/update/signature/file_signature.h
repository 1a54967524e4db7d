// Detached Ed25519 signatures of update files: FILE.sig holds the 64-byte signature of FILE's
// whole content (plain Ed25519, not the pre-hashed variant).
#pragma once
#include <string>
#include <string_view>

#include "companions/update/signature/key_file.h"

namespace update {

// Update files are module packages, database increments and version files; a larger file is
// not one of ours, so it is neither signed nor read for a check.
inline constexpr std::size_t kMaxSignedFileBytes = std::size_t{1} << 30;

// The key the product trusts: the public half chosen when the build was configured.
const PublicKey& built_in_public_key();

// True when signature_file (64 raw bytes) verifies file against the built-in public key. A bad,
// short, long or missing signature is false; throws std::system_error only when file itself
// cannot be read (missing, not a regular file, too large, a read error).
bool file_signature_valid(const std::string& file, const std::string& signature_file);

// The same with an explicit public key.
bool file_signature_valid(const std::string& file, const std::string& signature_file, const PublicKey& key);

// True when `signature` (64 bytes) verifies `content`, held in memory: for a file the caller
// read through a descriptor it checked, so nothing is opened by name again.
bool signature_valid(std::string_view content, std::string_view signature);
bool signature_valid(std::string_view content, std::string_view signature, const PublicKey& key);

}  // namespace update
