// Runs as root only: adopting another user's file-system identity must limit this thread's
// opens to what that user may read, leave other threads alone, and come back afterwards.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "companions/vams/file_identity.h"
#include "test_support/test_support.h"

namespace vams {
namespace {

// Used as both the uid and the gid of the identity taken.
constexpr uid_t kNobody = 65534;

// Opens read-only and closes at once; only whether the open succeeded is reported.
bool can_open(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) ::close(fd);
    return fd >= 0;
}

// The secret file is root's with mode 0600 and the shared one 0644, so only the permission check
// under the adopted identity can tell them apart.
TEST(FileIdentity, LimitsThisThreadOnlyAndRestores) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to take another user's identity";
    test_support::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto secret = dir.file("root-only");
    const auto shared = dir.file("readable");
    test_support::write_file(secret, "x");
    test_support::write_file(shared, "x");
    ::chmod(secret.c_str(), 0600);
    ::chmod(shared.c_str(), 0644);

    const Identity nobody{kNobody, kNobody, {}};
    // A thread inherits its creator's identity, so the other thread must exist before the switch.
    std::promise<void> switched;
    bool other_thread_can = false;
    // The thread blocks on the future until this thread has switched, so its open happens while
    // the switch is in force.
    std::thread other([&, ready = switched.get_future()]() mutable {
        ready.wait();
        other_thread_can = can_open(secret);
    });
    {
        ScopedFileIdentity as(nobody);
        ASSERT_TRUE(as.ok());
        EXPECT_FALSE(can_open(secret));
        EXPECT_TRUE(can_open(shared));
        // The join sits inside the scope, so the other thread opens the secret while this thread
        // still holds the adopted identity.
        switched.set_value();
        other.join();
        EXPECT_TRUE(other_thread_can);
    }
    // Leaving the scope must restore root's identity, so the 0600 file opens again.
    EXPECT_TRUE(can_open(secret));
}

TEST(FileIdentity, SupplementaryGroupsCount) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to take another user's identity";
    test_support::TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    const auto group_file = dir.file("group-readable");
    test_support::write_file(group_file, "x");
    // The file is root-owned, group 4242, mode 0640: with the same uid and gid, only the
    // supplementary group list differs between the two identities.
    constexpr gid_t kGroup = 4242;
    ::chown(group_file.c_str(), 0, kGroup);
    ::chmod(group_file.c_str(), 0640);
    Identity member{kNobody, kNobody, {kGroup}};
    Identity outsider{kNobody, kNobody, {}};
    {
        ScopedFileIdentity as(member);
        ASSERT_TRUE(as.ok());
        EXPECT_TRUE(can_open(group_file));
    }
    {
        ScopedFileIdentity as(outsider);
        ASSERT_TRUE(as.ok());
        EXPECT_FALSE(can_open(group_file));
    }
}

// Takes the caller's own effective ids, so it runs without root and must still report ok.
TEST(FileIdentity, ScanningAsOneselfNeedsNoSwitch) {
    ScopedFileIdentity as(Identity{::geteuid(), ::getegid(), {}});
    EXPECT_TRUE(as.ok());
}

}  // namespace
}  // namespace vams
