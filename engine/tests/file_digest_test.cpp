#include "engine/src/file_digest.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "engine/src/md5.h"
#include "test_support/test_support.h"

namespace {

using engine::content_key;
using engine::digest_regular_file;
using engine::kFileReadBufferSize;
using engine::md5;
using test_support::TempDir;
using test_support::write_file;

std::string random_bytes(std::size_t length, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(length, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
}

// Names each instance of a table-driven test after its row (PrintTo below prints rows by name).
template <typename Row>
std::string row_name(const testing::TestParamInfo<Row>& row) {
    return std::string(row.param.name);
}

TEST(DigestRegularFile, EmptyFile) {
    const TempDir dir;
    write_file(dir.file("empty"), "");
    const auto digest = digest_regular_file(dir.file("empty").c_str());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(content_key(*digest), "D41D8CD98F00B204E9800998ECF8427E");
}

// Lengths on either side of whole read buffers, where a short final read, a read that exactly
// drains the file and one more read returning 0 each have to end the loop correctly.
struct Length {
    std::string_view name;
    std::size_t bytes;
};

constexpr Length kReadBufferBoundaries[] = {
    {"OneByte", 1},
    {"BufferMinusOne", kFileReadBufferSize - 1},
    {"Buffer", kFileReadBufferSize},
    {"BufferPlusOne", kFileReadBufferSize + 1},
    {"TwoBuffersPlusOne", 2 * kFileReadBufferSize + 1},
};

void PrintTo(const Length& row, std::ostream* out) {
    *out << row.name;
}

class DigestRegularFileLength : public testing::TestWithParam<Length> {};

TEST_P(DigestRegularFileLength, EqualsDigestOfContent) {
    const TempDir dir;
    const std::string content = random_bytes(GetParam().bytes, 4242);
    write_file(dir.file("data"), content);
    const auto digest = digest_regular_file(dir.file("data").c_str());
    ASSERT_TRUE(digest.has_value());
    EXPECT_EQ(*digest, md5(content));
}

INSTANTIATE_TEST_SUITE_P(AroundReadBuffer, DigestRegularFileLength, testing::ValuesIn(kReadBufferBoundaries),
                         row_name<Length>);

TEST(DigestRegularFile, MissingFile) {
    const TempDir dir;
    EXPECT_FALSE(digest_regular_file(dir.file("absent").c_str()).has_value());
}

TEST(DigestRegularFile, NullPath) {
    EXPECT_FALSE(digest_regular_file(nullptr).has_value());
}

// Runs digest_regular_file in a forked child that SIGALRM ends after `deadline_seconds`, so a call
// that blocks (opening a FIFO with no writer) or never ends (reading /dev/zero) fails the test
// instead of hanging it. The deadline only guards against hangs; it measures no speed.
enum class Outcome { Nullopt, Digest, Hung, Crashed };

Outcome digest_in_child(const std::string& path, unsigned deadline_seconds = 20) {
    const pid_t child = ::fork();
    if (child < 0) return Outcome::Crashed;
    if (child == 0) {
        ::alarm(deadline_seconds);
        ::_exit(digest_regular_file(path.c_str()).has_value() ? 1 : 0);
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return Outcome::Crashed;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM) return Outcome::Hung;
    if (!WIFEXITED(status)) return Outcome::Crashed;
    return WEXITSTATUS(status) == 0 ? Outcome::Nullopt : Outcome::Digest;
}

// Paths that open but are not regular files. Each must give nullopt without reading: a FIFO with
// no writer would block a plain open, /dev/zero would never reach end of file.
struct NotRegular {
    std::string_view name;
    std::string (*make)(const TempDir& dir);
};

constexpr NotRegular kNotRegular[] = {
    {"Directory", [](const TempDir& dir) { return dir.path(); }},
    {"FifoWithoutWriter",
     [](const TempDir& dir) {
         std::string path = dir.file("fifo");
         if (::mkfifo(path.c_str(), 0600) != 0) return std::string();
         return path;
     }},
    {"DevNull", [](const TempDir&) { return std::string("/dev/null"); }},
    {"DevZero", [](const TempDir&) { return std::string("/dev/zero"); }},
};

void PrintTo(const NotRegular& row, std::ostream* out) {
    *out << row.name;
}

class DigestRegularFileNotRegular : public testing::TestWithParam<NotRegular> {};

TEST_P(DigestRegularFileNotRegular, GivesNulloptWithoutBlocking) {
    const TempDir dir;
    const std::string path = GetParam().make(dir);
    ASSERT_FALSE(path.empty()) << "could not create the test path";
    EXPECT_EQ(digest_in_child(path), Outcome::Nullopt);
}

INSTANTIATE_TEST_SUITE_P(Kinds, DigestRegularFileNotRegular, testing::ValuesIn(kNotRegular), row_name<NotRegular>);

// As root every permission check passes, so the caller's view of an unreadable file is tested
// from a child that has become nobody. The folder is opened up to everyone except for one
// subfolder; a readable file beside the unreadable ones shows that the child can hash at all.
TEST(DigestRegularFile, UnreadableFileGivesNullopt) {
    const TempDir dir;
    const std::string open_folder = dir.file("open");
    const std::string closed_folder = dir.file("closed");
    ASSERT_EQ(::mkdir(open_folder.c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(closed_folder.c_str(), 0700), 0);
    const std::string readable = open_folder + "/readable";
    const std::string private_file = open_folder + "/private";
    const std::string behind_closed = closed_folder + "/private";
    for (const std::string& path : {readable, private_file, behind_closed}) write_file(path, "secret");
    ASSERT_EQ(::chmod(readable.c_str(), 0644), 0);

    if (!test_support::is_root()) {
        // Unprivileged already: a mode-0 file is enough.
        ASSERT_EQ(::chmod(private_file.c_str(), 0), 0);
        EXPECT_TRUE(digest_regular_file(readable.c_str()).has_value());
        EXPECT_FALSE(digest_regular_file(private_file.c_str()).has_value());
        return;
    }

    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    ASSERT_EQ(::chmod(private_file.c_str(), 0600), 0);
    ASSERT_EQ(::chmod(behind_closed.c_str(), 0600), 0);
    // Each bit of the child's status is one expectation that failed.
    const int failures = test_support::run_as_unprivileged([&] {
        int bits = 0;
        if (!digest_regular_file(readable.c_str()).has_value()) bits |= 1;
        if (digest_regular_file(private_file.c_str()).has_value()) bits |= 2;
        if (digest_regular_file(behind_closed.c_str()).has_value()) bits |= 4;
        return bits;
    });
    ASSERT_NE(failures, -1) << "the child could not become nobody";
    EXPECT_EQ(failures & 1, 0) << "nobody could not hash a world-readable file";
    EXPECT_EQ(failures & 2, 0) << "nobody hashed a root-only 0600 file";
    EXPECT_EQ(failures & 4, 0) << "nobody hashed a file in a folder it may not traverse";
}

// Threads hashing different multi-buffer files at once must not see each other's reads.
TEST(DigestRegularFile, ConcurrentCallsGetTheirOwnContent) {
    constexpr unsigned kThreads = 4;
    constexpr int kRounds = 8;
    const TempDir dir;
    std::vector<std::string> paths;
    std::vector<engine::Md5Digest> expected;
    for (unsigned i = 0; i < kThreads; ++i) {
        const std::string content = random_bytes(3 * kFileReadBufferSize + 17, 100 + i);
        paths.push_back(dir.file("f" + std::to_string(i)));
        write_file(paths.back(), content);
        expected.push_back(md5(content));
    }
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (unsigned i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            for (int round = 0; round < kRounds; ++round) {
                if (digest_regular_file(paths[i].c_str()) != expected[i]) ++mismatches[i];
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (unsigned i = 0; i < kThreads; ++i) EXPECT_EQ(mismatches[i], 0) << "thread " << i;
}

}  // namespace
