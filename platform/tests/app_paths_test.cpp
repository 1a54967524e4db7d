/*
 * Checks that data_root_for() moves only the exact install folder under /var/opt, keeping any
 * other folder, and that program_root() names this test's folder without a trailing slash.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/app_paths.h"

namespace {

TEST(AppPaths, InstalledProgramsKeepDataUnderVarOpt) {
    EXPECT_EQ(platform::data_root_for("/opt/varnolex"), "/var/opt/varnolex");
    EXPECT_EQ(platform::data_root_for("/home/me/varnolex/build/app"), "/home/me/varnolex/build/app");
    EXPECT_EQ(platform::data_root_for("/opt/varnolex/sub"), "/opt/varnolex/sub");
}

TEST(AppPaths, ProgramRootIsTheFolderOfThisTest) {
    const std::string root = platform::program_root();
    ASSERT_FALSE(root.empty());
    EXPECT_NE(root.back(), '/');
    EXPECT_EQ(::access((root + "/platform_tests").c_str(), X_OK), 0) << root;
}

}  // namespace
