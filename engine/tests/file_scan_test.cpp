// What a scan reads, and what it tells when it does not read a file whole.
#include "engine/src/file_scan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "engine/src/complete_load.h"
#include "engine/src/db_writer.h"
#include "engine/src/md5.h"
#include "test_support/test_support.h"

namespace engine {
namespace {

using test_support::TempDir;
using test_support::write_file;

// Written in SetUp as the key of the content record, so any scanned file holding exactly "abc"
// matches Content.Threat.
constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc")

// Each test gets a fresh scratch folder and two one-record databases loaded from it: one keyed by
// a content digest, the other by a file name. Every scan looks the path up in both.
class FileScanTest : public ::testing::Test {
protected:
    // The assertion stops the test when either load gave no database, so scan_path is never handed
    // a null database by this fixture.
    void SetUp() override {
        write_database_file(dir_.file("s.vdb"), {std::string("Content.Threat=") + kAbcMd5});
        write_database_file(dir_.file("n.vdb"), {"Name.Threat=evil.exe"});
        signatures_ = load_complete_database(dir_.file("s.vdb").c_str()).database;
        names_ = load_complete_database(dir_.file("n.vdb").c_str()).database;
        ASSERT_TRUE(signatures_ && names_);
    }
    // From the calls below, the first member of ScanLimits is a byte bound and the second a
    // pointer to a stop flag.
    FileScan scan(const std::string& path, const ScanLimits& limits = {}) const {
        return scan_path(path.c_str(), signatures_.get(), names_.get(), limits);
    }

    TempDir dir_;
    std::unique_ptr<Database> signatures_, names_;
};

// One path to scan, with the content outcome and the detection name that scan must report.
struct PathRow {
    const char* name;
    const char* path;  // in the scratch folder unless absolute
    ContentRead content;
    const char* detection;  // empty: none
};

// The scratch folder holds "clean.txt", "infected.bin" (content match), "evil.exe" (name match,
// clean content), "folder/" and the FIFO "fifo/evil.exe".
const PathRow kPathRows[] = {
    {"clean", "clean.txt", ContentRead::Whole, ""},
    {"content_match", "infected.bin", ContentRead::Whole, "Content.Threat"},
    {"name_match", "evil.exe", ContentRead::Whole, "Name.Threat"},
    {"missing_still_matched_by_name", "gone/evil.exe", ContentRead::Missing, "Name.Threat"},
    {"missing", "gone.txt", ContentRead::Missing, ""},
    {"folder", "folder", ContentRead::NotRegular, ""},
    {"fifo_still_matched_by_name", "fifo/evil.exe", ContentRead::NotRegular, "Name.Threat"},
    {"proc_status", "/proc/self/status", ContentRead::KernelFile, ""},
    {"proc_pagemap", "/proc/self/pagemap", ContentRead::KernelFile, ""},
    {"sysfs_file", "/sys/kernel/uevent_seqnum", ContentRead::KernelFile, ""},
};

void PrintTo(const PathRow& row, std::ostream* out) {
    *out << row.name;
}

class ScanPath : public FileScanTest, public ::testing::WithParamInterface<PathRow> {};

// The FIFO is named evil.exe so that a path whose content is never read still shows the name
// lookup taking place.
TEST_P(ScanPath, ReadsOnlyRegularFilesThatStoreContent) {
    write_file(dir_.file("clean.txt"), "nothing");
    write_file(dir_.file("infected.bin"), "abc");
    write_file(dir_.file("evil.exe"), "harmless");
    ::mkdir(dir_.file("folder").c_str(), 0755);
    ::mkdir(dir_.file("fifo").c_str(), 0755);
    ::mkfifo(dir_.file("fifo/evil.exe").c_str(), 0644);
    // Absolute rows under /proc and /sys are scanned as given, and the rest are placed in the
    // scratch folder.
    const std::string path = GetParam().path[0] == '/' ? GetParam().path : dir_.file(GetParam().path);
    const FileScan result = scan(path);
    EXPECT_EQ(result.content, GetParam().content);
    // A null detection is mapped to an empty string so it can be compared with the row's empty
    // detection.
    EXPECT_EQ(result.detection == nullptr ? "" : std::string(result.detection), GetParam().detection);
}

INSTANTIATE_TEST_SUITE_P(Rows, ScanPath, ::testing::ValuesIn(kPathRows), test_support::RowName());

// The file is one byte past a read buffer, say N+1. Bounds N and N-1 and 0 each give TooLarge, and
// only the bound N+1 gives Whole.
TEST_F(FileScanTest, ByteBoundTakesAFileOfExactlyTheBoundAndNoMore) {
    const std::string content(kFileReadBufferSize + 1, 'x');
    write_file(dir_.file("evil.exe"), content);
    for (const std::uint64_t bound : {content.size() - 1, content.size(), kFileReadBufferSize - 1, std::uint64_t{0}}) {
        SCOPED_TRACE(bound);
        const FileScan result = scan(dir_.file("evil.exe"), {bound});
        EXPECT_EQ(result.content, bound >= content.size() ? ContentRead::Whole : ContentRead::TooLarge);
        EXPECT_STREQ(result.detection, "Name.Threat");  // the name is looked up all the same
    }
}

TEST_F(FileScanTest, ByteBoundHoldsWhenTheFileIsLongerThanItsSizeSaid) {
    // The bound is checked on the bytes read too, not only against the size fstat gave.
    write_file(dir_.file("f"), std::string(3 * kFileReadBufferSize, 'x'));
    // Each bound is below the 3N bytes in the file, so every call must end TooLarge, including the
    // one that lands in the middle of the third buffer.
    for (const std::uint64_t bound : {kFileReadBufferSize - 1, kFileReadBufferSize, 2 * kFileReadBufferSize + 7}) {
        SCOPED_TRACE(bound);
        const int fd = ::open(dir_.file("f").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(digest_descriptor(fd, bound).end, DigestEnd::TooLarge);
        ::close(fd);
    }
    // A bound equal to the file size reads it whole, and the digest matches an MD5 of the same
    // bytes.
    const int fd = ::open(dir_.file("f").c_str(), O_RDONLY | O_CLOEXEC);
    const DescriptorDigest whole = digest_descriptor(fd, 3 * kFileReadBufferSize);
    ::close(fd);
    EXPECT_EQ(whole.end, DigestEnd::Whole);
    EXPECT_EQ(whole.digest, md5(std::string(3 * kFileReadBufferSize, 'x')));
}

// The flag is set before the scan starts, so even a file whose name and content would both match
// gets no detection.
TEST_F(FileScanTest, AStopEndsTheScanWithoutALookup) {
    write_file(dir_.file("evil.exe"), "abc");
    const std::atomic<bool> stop{true};
    const FileScan result = scan(dir_.file("evil.exe"), {kNoByteLimit, &stop});
    EXPECT_EQ(result.content, ContentRead::Stopped);
    EXPECT_EQ(result.detection, nullptr);
}

// Only root can drop to another uid. The scratch folder is opened to all so the child can reach
// the file, while the root-owned 0600 file stays closed, and the child exits 0 only on Unreadable
// with EACCES.
TEST_F(FileScanTest, AFileTheCallerMayNotOpenIsUnreadableNotClean) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to drop to another uid";
    ::chmod(dir_.path().c_str(), 0755);
    write_file(dir_.file("secret.bin"), "abc");
    ::chmod(dir_.file("secret.bin").c_str(), 0600);
    const int status = test_support::run_as_unprivileged([&] {
        const FileScan result = scan(dir_.file("secret.bin"));
        return result.content == ContentRead::Unreadable && result.error_number == EACCES ? 0 : 1;
    });
    EXPECT_EQ(status, 0);
}

// The check takes an open directory descriptor: /proc and /sys must count as kernel file systems,
// and the scratch folder must not.
TEST(KernelFileSystem, ToldFromTheOpenFolder) {
    const TempDir dir;
    for (const auto& [path, kernel] : {std::pair{"/proc", true}, {"/sys", true}, {dir.path().c_str(), false}}) {
        const int fd = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0) << path;
        EXPECT_EQ(on_kernel_file_system(fd), kernel) << path;
        ::close(fd);
    }
}

}  // namespace
}  // namespace engine
