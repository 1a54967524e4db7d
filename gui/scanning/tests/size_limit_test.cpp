// The size limit at its boundary, and the size probe on real files.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "gui/scanning/size_limit.h"
#include "test_support/test_support.h"

namespace {

// A mebibyte (2^20 bytes), so the rows check the limit in mebibytes rather than decimal megabytes.
constexpr std::int64_t MB = 1'048'576;

// One table row: the probed size in bytes, the limit in MB as the settings give it, and whether
// the file is still scanned.
struct LimitRow {
    const char* name;
    std::int64_t size;
    int limit_mb;
    bool scanned;
};
// Makes each parameterized case show the row's name in test output instead of its bytes.
void PrintTo(const LimitRow& row, std::ostream* out) {
    *out << row.name;
}

// Rows sit on both sides of each limit. -1 is an unknown size and is still scanned. The last two
// rows show a limit of 0 acting as 1 and 5000 acting as 1000; 5000 MB exceeds 32 bits.
const LimitRow kLimitRows[] = {
    {"empty_file", 0, 1, true},
    {"exactly_the_limit", MB, 1, true},
    {"one_byte_over", MB + 1, 1, false},
    {"one_byte_under", MB - 1, 1, true},
    {"unknown_size", -1, 1, true},
    {"largest_limit", 1000 * MB, 1000, true},
    {"over_the_largest_limit", 1000 * MB + 1, 1000, false},
    {"over_four_gigabytes", 5000 * MB, 1000, false},
    {"limit_below_range_is_one", MB + 1, 0, false},
    {"limit_above_range_is_1000", 1000 * MB + 1, 5000, false},
};

class SizeLimit : public ::testing::TestWithParam<LimitRow> {};

TEST_P(SizeLimit, IsInclusiveInMebibytes) {
    EXPECT_EQ(scanning::within_size_limit(GetParam().size, GetParam().limit_mb), GetParam().scanned);
}

INSTANTIATE_TEST_SUITE_P(Rows, SizeLimit, ::testing::ValuesIn(kLimitRows), test_support::RowName());

// Creating and then extending with ftruncate gives the file its size without writing data; a
// failing ASSERT returns only from this helper.
void make_sized(const std::string& path, std::int64_t size) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

TEST(FileSizeProbe, FilesJustOverAndUnderTheLimit) {
    test_support::TempDir folder;
    make_sized(folder.file("under"), MB);
    make_sized(folder.file("over"), MB + 1);
    EXPECT_EQ(scanning::file_size_probe(folder.file("under")), MB);
    EXPECT_EQ(scanning::file_size_probe(folder.file("over")), MB + 1);
    EXPECT_TRUE(scanning::within_size_limit(scanning::file_size_probe(folder.file("under")), 1));
    EXPECT_FALSE(scanning::within_size_limit(scanning::file_size_probe(folder.file("over")), 1));
}

TEST(FileSizeProbe, MissingIsMinusOneAndALinkIsNotFollowed) {
    test_support::TempDir folder;
    EXPECT_EQ(scanning::file_size_probe(folder.file("missing")), -1);
    EXPECT_EQ(scanning::file_size_probe(""), -1);
    make_sized(folder.file("big"), 5 * MB);
    ASSERT_EQ(::symlink("big", folder.file("link").c_str()), 0);
    // The probe measures the link itself rather than its target: the link holds the three bytes
    // "big", not the 5 MB file.
    EXPECT_EQ(scanning::file_size_probe(folder.file("link")), 3);  // the link's own text "big"
}

}  // namespace
