// Acting on files with a requester's file-system identity.
//
// The daemon runs as root, but answers a requester only about files that requester may read.
// Linux keeps the file-system uid/gid and the supplementary groups per thread (the raw system
// calls; glibc's wrappers would change every thread), so a worker adopts the requester's
// identity around one scan and every open, including the engine's, is checked as theirs.
#pragma once
#include <sys/types.h>

#include <vector>

namespace vams {

// A requester's file-system identity: the uid, group and supplementary groups of the
// requesting process as the kernel saw them when it connected, never a lookup of the account,
// which may hold groups the process dropped, or have lost groups since.
struct Identity {
    uid_t uid = 0;
    gid_t gid = 0;
    std::vector<gid_t> groups;  // supplementary groups
};

// Switches the calling thread's file-system identity for its lifetime. ok() is false when the
// switch failed; the thread is then back on its own identity and the caller must not scan.
class ScopedFileIdentity {
public:
    explicit ScopedFileIdentity(const Identity& identity);
    ~ScopedFileIdentity();
    ScopedFileIdentity(const ScopedFileIdentity&) = delete;
    ScopedFileIdentity& operator=(const ScopedFileIdentity&) = delete;
    bool ok() const { return ok_; }

private:
    void restore();
    bool ok_ = false;
    bool switched_ = false;
    uid_t own_uid_;
    gid_t own_gid_;
    std::vector<gid_t> own_groups_;
};

}  // namespace vams
