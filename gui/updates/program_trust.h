// Whether the update run may start a program: only one that no account but the caller and root
// can change, neither the file nor any folder above it, since whoever can change it chooses
// what runs with the caller's rights (root's, for the resident program of root).
#pragma once
#include <string>

namespace updates {

struct ProgramTrust {
    std::string path;     // the program as an absolute path, links kept: what to start
    std::string refusal;  // why it may not be started; empty when it may
};

// Walks from `program` up to "/" twice: along the path as written, so that no link on it can be
// replaced and the program starts in the folder the caller named, and along the path with every
// link resolved, the file itself and the folders it lies in. Refused: a file that is not
// regular; a file, folder or link owned by an account other than the caller's (effective) and
// root; a file writable by others, or by a group another account is in; a folder writable so,
// unless it is sticky (as /tmp is), where others may add names but not move or replace the
// caller's or root's entries.
// Reads the account and group databases, so it is not for a thread of its own.
ProgramTrust program_trust(const std::string& program);

}  // namespace updates
