// A new key pair for signing update files.
#pragma once
#include <string>

namespace vamsig {

// Writes a new Ed25519 key pair as key files: the public half (mode 0644) and the secret half
// (mode 0600, the seed followed by the public key). Neither file is ever replaced: an existing
// name, or the same name for both, is refused before anything is written. Each file goes in
// whole through a synced temporary file given its name by a rename that never replaces.
// Throws std::runtime_error "PATH: REASON".
void generate_key_pair(const std::string& public_key_file, const std::string& secret_key_file);

}  // namespace vamsig
