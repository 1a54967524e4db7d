// Where the update run downloads from: the address of vam.ini, which a run as root takes only
// from a file no other account can change, since it installs and starts what it downloads.
#include "gui/updates/update_address.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "test_support/test_support.h"

namespace {

TEST(UpdateAddress, RootTakesTheAddressOnlyFromAFileNoOtherAccountCanChange) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to give the file to another account";
    const test_support::TempDir dir;
    const std::string settings = dir.file("vam.ini");
    test_support::write_file(settings, "[Settings]\r\nUpdateServer=https://mirror.example/u\r\n");
    ::chmod(settings.c_str(), 0644);
    EXPECT_EQ(updates::update_base_address(settings), "https://mirror.example/u/");
    ::chmod(settings.c_str(), 0664);
    EXPECT_EQ(updates::update_base_address(settings), updates::kDefaultUpdateAddress);
    ::chmod(settings.c_str(), 0644);
    ASSERT_EQ(::chown(settings.c_str(), 65534, 65534), 0);
    EXPECT_EQ(updates::update_base_address(settings), updates::kDefaultUpdateAddress);
}

}  // namespace
