// Lets a test running as root meet permission bits the way any user does, without leaving the
// process: while a WithoutPermissionOverride lives, the calling thread works without the
// capabilities that let root read and search past them. Only that thread's effective set
// changes (other threads, children and the process's uid stay as they were); the destructor
// takes the capabilities back.
#pragma once
#include <cstdint>

namespace test_support {

class WithoutPermissionOverride {
public:
    WithoutPermissionOverride();
    ~WithoutPermissionOverride();
    WithoutPermissionOverride(const WithoutPermissionOverride&) = delete;
    WithoutPermissionOverride& operator=(const WithoutPermissionOverride&) = delete;

    // False when the capabilities could not be read or dropped; nothing changed then.
    bool active() const { return active_; }

private:
    std::uint32_t effective_ = 0;  // the first word of the effective set before
    bool active_ = false;
};

}  // namespace test_support
