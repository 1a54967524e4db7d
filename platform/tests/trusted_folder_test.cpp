// Opening a folder through links: the caller's and root's are followed, another account's stop
// the walk, so that a link planted in a shared folder cannot send an action elsewhere.
#include "platform/trusted_folder.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "test_support/test_support.h"

namespace {

using test_support::TempDir;

// Owner given to the planted link; it only has to be an account other than the root running the
// test.
constexpr uid_t kNobody = 65534;

// The inode of the folder that `path`, opened through the walk, leads to; 0 with errno on failure.
ino_t opened_inode(const std::string& path) {
    // Comparing inodes rather than paths shows which folder the walk really reached, however the
    // path was spelled.
    const platform::UniqueFd folder = platform::open_folder_through_trusted_links(path);
    struct stat st {};
    if (!folder || ::fstat(folder.get(), &st) != 0) return 0;
    return st.st_ino;
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

class TrustedFolder : public ::testing::Test {
protected:
    void SetUp() override {
        // real/deep gives the links a folder below their target, and real/file gives a non-folder
        // for the ENOTDIR cases.
        ASSERT_EQ(::mkdir(dir_.file("real").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir_.file("real/deep").c_str(), 0755), 0);
        test_support::write_file(dir_.file("real/file"), "x");
    }
    TempDir dir_;
};

TEST_F(TrustedFolder, OwnLinksAbsoluteRelativeAndChainedLeadToTheirFolder) {
    ASSERT_EQ(::symlink(dir_.file("real").c_str(), dir_.file("absolute").c_str()), 0);
    // A relative link target resolves against the link's own folder, so relative leads to
    // real/deep, and chained goes through absolute to real.
    ASSERT_EQ(::symlink("real/deep", dir_.file("relative").c_str()), 0);
    ASSERT_EQ(::symlink("absolute", dir_.file("chained").c_str()), 0);
    // real/deep/.. is expected to come back up to real, and chained/./deep to skip the dot while
    // following two links.
    const struct {
        const char* path;
        const char* folder;
    } cases[] = {
        {"real", "real"},          {"real/deep/..", "real"},
        {"absolute", "real"},      {"absolute/deep", "real/deep"},
        {"relative", "real/deep"}, {"chained/./deep", "real/deep"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(opened_inode(dir_.file(c.path)), inode_of(dir_.file(c.folder)));
    }
}

TEST_F(TrustedFolder, WhatCannotBeAFolderFailsWithItsReason) {
    // loop points at itself, so following it cannot end and must fail with ELOOP; to-file leads to
    // a regular file.
    ASSERT_EQ(::symlink("loop", dir_.file("loop").c_str()), 0);
    ASSERT_EQ(::symlink("real/file", dir_.file("to-file").c_str()), 0);
    // Relative and empty paths are refused with EINVAL, and a missing middle component gives
    // ENOENT.
    const struct {
        std::string path;
        int error;
    } cases[] = {
        {"relative/path", EINVAL},       {"", EINVAL},
        {dir_.file("loop"), ELOOP},      {dir_.file("real/file"), ENOTDIR},
        {dir_.file("to-file"), ENOTDIR}, {dir_.file("missing/deeper"), ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // errno is cleared first so that a value left from an earlier case cannot pass the check.
        errno = 0;
        EXPECT_FALSE(platform::open_folder_through_trusted_links(c.path));
        EXPECT_EQ(errno, c.error);
    }
}

TEST_F(TrustedFolder, ALinkOfAnotherAccountStopsTheWalk) {
    if (!test_support::is_root()) GTEST_SKIP() << "giving a link to another account needs root";
    // 01777 makes a world-writable, sticky folder where any account could place a link.
    ASSERT_EQ(::mkdir(dir_.file("shared").c_str(), 01777), 0);
    ASSERT_EQ(::symlink(dir_.file("real").c_str(), dir_.file("shared/planted").c_str()), 0);
    // lchown changes the owner of the link itself, not of its target; only root may give it to
    // another account.
    ASSERT_EQ(::lchown(dir_.file("shared/planted").c_str(), kNobody, kNobody), 0);
    for (const char* path : {"shared/planted", "shared/planted/deep"}) {
        SCOPED_TRACE(path);
        errno = 0;
        EXPECT_FALSE(platform::open_folder_through_trusted_links(dir_.file(path)));
        // Both the link itself and a path through it stop with ELOOP.
        EXPECT_EQ(errno, ELOOP);
    }
    // Root's own link in the same place is followed.
    ASSERT_EQ(::symlink(dir_.file("real").c_str(), dir_.file("shared/roots").c_str()), 0);
    // Going on through the root-owned link to deep shows that the walk continues past a trusted
    // link in the same shared folder.
    EXPECT_EQ(opened_inode(dir_.file("shared/roots/deep")), inode_of(dir_.file("real/deep")));
}

}  // namespace
