// The run's download folder: made closed to others, written only through its own descriptor,
// never through a link, and gone afterwards.
#include "gui/updates/download_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "gui/updates/update_error.h"
#include "platform/write_all.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;

TEST(DownloadFolder, IsClosedToOthersAndGoesWithWhatItHolds) {
    test_support::TempDir dir;
    std::string path;
    {
        updates::DownloadFolder folder(dir.path());
        path = folder.path();
        struct stat st {};
        ASSERT_EQ(::lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 07777, 0700u);
        EXPECT_TRUE(platform::write_all(folder.create("a.download").get(), "a"));
        EXPECT_TRUE(platform::write_all(folder.create("b.download").get(), "b"));
        folder.move_out("b.download", dir.file("b"));
    }
    EXPECT_FALSE(fs::exists(path));
    EXPECT_EQ(read_file(dir.file("b")), "b");
}

TEST(DownloadFolder, NeverOpensALinkOrAFileAlreadyThere) {
    test_support::TempDir dir;
    const std::string victim = dir.file("victim");
    write_file(victim, "victim");
    updates::DownloadFolder folder(dir.path());
    ASSERT_EQ(::symlink(victim.c_str(), (folder.path() + "/link.download").c_str()), 0);
    write_file(folder.path() + "/there.download", "there");
    EXPECT_THROW(folder.create("link.download"), updates::UpdateError);
    EXPECT_THROW(folder.create("there.download"), updates::UpdateError);
    EXPECT_EQ(read_file(victim), "victim");
    EXPECT_EQ(read_file(folder.path() + "/there.download"), "there");
}

// Another account that may write the parent moves the folder away and puts a link to its
// choice in its place: the run goes on writing into the folder it made.
TEST(DownloadFolder, KeepsToTheFolderItMadeWhenItsNameIsTaken) {
    test_support::TempDir dir;
    fs::create_directory(dir.file("chosen"));
    updates::DownloadFolder folder(dir.path());
    const std::string made = folder.path();
    ASSERT_EQ(std::rename(made.c_str(), dir.file("moved").c_str()), 0);
    ASSERT_EQ(::symlink(dir.file("chosen").c_str(), made.c_str()), 0);
    EXPECT_TRUE(platform::write_all(folder.create("x.download").get(), "x"));
    EXPECT_FALSE(fs::exists(dir.file("chosen/x.download")));
    EXPECT_EQ(read_file(dir.file("moved/x.download")), "x");
}

}  // namespace
