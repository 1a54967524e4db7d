// libquarantine.so where file systems get in the way: a folder the caller may not write, a move
// across file systems, a full disk.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "companions/quarantine/tests/quarantine_fixture.h"

namespace {

using namespace quarantine_test;
using namespace std::string_literals;

// A file in a folder the caller may not write cannot leave it. As root the driver runs as nobody
// (who owns the application folder) against a folder only root may write; the file either is
// nobody's own (a rename is tried) or root's (a copy is made, then the removal fails and the
// copy must go again).
TEST_F(QuarantineAbi, FileInAFolderNobodyMayWriteStaysAndNothingIsIndexed) {
    const std::string locked = files_ + "/locked";
    ASSERT_EQ(::mkdir(locked.c_str(), 0755), 0);
    struct Row {
        const char* name;
        uid_t owner;
    };
    std::vector<Row> rows = {{"own.exe", ::geteuid()}};
    if (test_support::is_root()) rows = {{"own.exe", kNobody}, {"roots.exe", 0}};
    for (const auto& row : rows) {
        const auto path = make_file(locked + "/" + row.name, "payload", 0755);
        ASSERT_EQ(::chown(path.c_str(), row.owner, row.owner), 0);
    }
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);

    for (const auto& row : rows) {
        const std::string path = locked + "/" + row.name;
        std::string out;
        if (test_support::is_root()) {
            ASSERT_EQ(::chown(app_.c_str(), kNobody, kNobody), 0);
            const int code = test_support::run_as_unprivileged([&] {
                return drive({"move", path}).out == "-1" ? 0 : 1;
            });
            EXPECT_EQ(code, 0) << row.name << ": nobody's move did not answer -1";
        } else {
            EXPECT_EQ(move(path), "-1") << row.name;
        }
        EXPECT_EQ(read_file(path), "payload") << row.name;
        EXPECT_EQ(mode_of(path), 0755u) << row.name;
        EXPECT_FALSE(exists(copy_of(row.name))) << row.name;
        EXPECT_FALSE(mode_record_of(row.name)) << row.name;
        EXPECT_EQ(index_bytes(), "") << row.name;
    }
}

// Another file system: the file is copied, synced, and only then removed; the way back too.
TEST_F(QuarantineAbi, MoveAcrossFileSystemsAndBack) {
    const std::string mounted = real_root_ + "/mnt";
    ASSERT_EQ(::mkdir(mounted.c_str(), 0755), 0);
    const TmpfsMount tmpfs(mounted, "size=4m,mode=0755");
    if (!tmpfs.error().empty()) GTEST_SKIP() << "cross-file-system move not tested: " << tmpfs.error();

    std::string content(300000, '\0');
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + i / 251);
    const auto path = make_file(mounted + "/big.bin", content, 0754);
    ASSERT_EQ(::chown(path.c_str(), kNobody, kNobody), 0);
    struct timespec times[2] = {{1000000000, 0}, {1234567890, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);

    EXPECT_EQ(move(path), copy_of("big.bin"));
    EXPECT_FALSE(exists(path));
    EXPECT_EQ(read_file(copy_of("big.bin")), content);
    EXPECT_EQ(mode_of(copy_of("big.bin")), 0600u) << "a written copy is its quarantiner's alone too";
    EXPECT_EQ(owner_of(copy_of("big.bin")), ::geteuid());
    EXPECT_EQ(index_bytes(), path + "\r\n");

    EXPECT_EQ(restore(copy_of("big.bin"), path), "restored");
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(mode_of(path), 0754u);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kNobody) << "root keeps the owner across the copy";
    EXPECT_EQ(st.st_mtim.tv_sec, 1234567890);
    EXPECT_FALSE(exists(copy_of("big.bin")));
}

// A full disk under the quarantine folder: while copying, or when the index line is appended
// (a filler leaves room for the move's own record only). Either way the original stays and the
// index keeps its bytes.
TEST_F(QuarantineAbi, FullDiskLeavesTheOriginalAndTheIndexAsTheyWere) {
    ASSERT_EQ(::mkdir(quarantine_.c_str(), 0700), 0);
    // 8 pages: a seeded one-page index takes one, the move's record of its steps another.
    const TmpfsMount tmpfs(quarantine_, "size=32k,mode=0700");
    if (!tmpfs.error().empty()) GTEST_SKIP() << "full-disk case not tested: " << tmpfs.error();
    const std::string seeded = "/" + std::string(4093, 'x') + "\r\n";  // exactly one page
    write_file(quarantine_ + "/check_in.txt", seeded);

    const struct {
        const char* name;
        std::size_t size;
        std::size_t filler_pages;
        const char* failing_file;
    } rows[] = {
        {"copy_does_not_fit", 64 * 1024, 0, "copy"},
        {"index_line_does_not_fit", 4096, 6, "check_in.txt"},
    };
    for (const auto& row : rows) {
        const std::string filler = quarantine_ + "/filler";
        write_file(filler, std::string(row.filler_pages * 4096, 'f'));
        const auto path = make_file(files_ + "/" + row.name, std::string(row.size, 'v'), 0755);
        const auto r = drive({"move", path});
        EXPECT_EQ(r.out, "-1") << row.name;
        EXPECT_NE(r.err.find(row.failing_file), std::string::npos) << row.name << ": " << r.err;
        EXPECT_EQ(read_file(path), std::string(row.size, 'v')) << row.name;
        EXPECT_EQ(mode_of(path), 0755u) << row.name;
        EXPECT_FALSE(exists(copy_of(row.name))) << row.name;
        EXPECT_FALSE(mode_record_of(row.name)) << row.name;
        EXPECT_EQ(index_bytes(), seeded) << row.name;
        ASSERT_EQ(::unlink(filler.c_str()), 0);
    }
}

}  // namespace
