// Whole writes: everything arrives through short writes, and a failure keeps its errno.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <string>

#include "platform/unique_fd.h"
#include "platform/write_all.h"
#include "test_support/test_support.h"

namespace {

// Bytes that differ from their neighbours, so a skipped or repeated stretch shows.
std::string pattern(std::size_t size) {
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return text;
}

// A file size limit makes the kernel accept only part of a write, then refuse the next one with
// EFBIG: a short write that no timing decides. SIGXFSZ would end the test, so it is ignored
// while the limit holds.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        previous_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{bytes, saved_.rlim_max};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, previous_handler_);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*previous_handler_)(int) = SIG_DFL;
};

struct WriteRow {
    const char* name;
    std::size_t size;
    rlim_t limit;  // RLIM_INFINITY: none
    bool written;
    int error;  // errno when not written
    std::size_t on_disk;
};

const WriteRow kWriteRows[] = {
    {"nothing", 0, RLIM_INFINITY, true, 0, 0},
    {"one_byte", 1, RLIM_INFINITY, true, 0, 1},
    {"several_megabytes", 3 * 1024 * 1024 + 17, RLIM_INFINITY, true, 0, 3 * 1024 * 1024 + 17},
    {"stopped_part_way", 10'000, 4'096, false, EFBIG, 4'096},
    {"stopped_at_once", 10, 0, false, EFBIG, 0},
};

class WriteAll : public ::testing::TestWithParam<WriteRow> {};

TEST_P(WriteAll, WritesEverythingOrSaysWhyNot) {
    const WriteRow& row = GetParam();
    const test_support::TempDir dir;
    const std::string path = dir.file("out");
    const std::string data = pattern(row.size);
    const platform::UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    ASSERT_TRUE(fd);
    bool written = false;
    int error = 0;
    {
        const FileSizeLimit limit(row.limit);
        errno = 0;
        written = platform::write_all(fd.get(), data);
        error = errno;
    }
    EXPECT_EQ(written, row.written);
    if (!row.written) {
        EXPECT_EQ(error, row.error) << std::strerror(error);
    }
    EXPECT_EQ(test_support::read_file(path), data.substr(0, row.on_disk));
}

INSTANTIATE_TEST_SUITE_P(Sizes, WriteAll, ::testing::ValuesIn(kWriteRows), test_support::RowName{});

TEST(WriteAll, ReportsADescriptorThatCannotBeWritten) {
    const platform::UniqueFd fd(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    ASSERT_TRUE(fd);
    errno = 0;
    EXPECT_FALSE(platform::write_all(fd.get(), "text"));
    EXPECT_EQ(errno, EBADF);
}

}  // namespace
