/*
 * Clears the two permission-bypassing capabilities from the calling thread's effective set through
 * raw capget and capset calls. The destructor restores only those of the two that were set before.
 */
#include "test_support/permission_override.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace test_support {

namespace {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};  // pid 0: this thread
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};

    bool read() { return ::syscall(SYS_capget, &header, data) == 0; }
    bool write() { return ::syscall(SYS_capset, &header, data) == 0; }
};

// Both capabilities are numbered below 32, so data[0] holds them.
constexpr std::uint32_t kOverrides = (1U << CAP_DAC_OVERRIDE) | (1U << CAP_DAC_READ_SEARCH);

}  // namespace

WithoutPermissionOverride::WithoutPermissionOverride() {
    Capabilities caps;
    if (!caps.read()) return;
    effective_ = caps.data[0].effective;
    // The permitted set is left whole, so the destructor can raise them again.
    caps.data[0].effective &= ~kOverrides;
    active_ = caps.write();
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
    if (!active_) return;
    Capabilities caps;
    if (!caps.read()) return;
    caps.data[0].effective |= effective_ & kOverrides;
    caps.write();
}

}  // namespace test_support
