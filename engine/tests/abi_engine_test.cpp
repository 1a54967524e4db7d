// The engine through its exported functions only, as the scan server sees it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/include/engine.h"
#include "engine/src/db_writer.h"
#include "test_support/exported_names.h"
#include "test_support/test_support.h"

namespace {

using test_support::TempDir;
using test_support::write_file;

// Content keys in the upper-case hex form content_key produces; the empty-file row below relies on
// kEmptyMd5 matching a zero-byte file.
constexpr const char* kEmptyMd5 = "D41D8CD98F00B204E9800998ECF8427E";
constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc"), RFC 1321

// Enciphered database text, one encoded line per record; load_cases relies on each line ending in
// two end-of-line bytes, which it swaps or drops.
std::string lines(const std::vector<std::string>& records) {
    return engine::encode_database(records);
}

struct LoadResult {
    int error_class;
    std::string message;
};

LoadResult load_sigs(const std::string& path) {
    // The error starts with values no load reports, so a test can see whether the call overwrote
    // it.
    engine_error error{99, "junk"};
    load_db(path.c_str(), &error);
    return {error.error_class, error.message};
}

LoadResult load_names(const std::string& path) {
    engine_error error{99, "junk"};
    load_names_db(path.c_str(), &error);
    return {error.error_class, error.message};
}

// The detection for path, or "previous" when nothing matched.
std::string scan(const std::string& path) {
    // scan_file leaves the variable untouched when nothing matches, so "previous" coming back
    // means no detection.
    const char* detection = "previous";
    scan_file(path.c_str(), &detection);
    return detection;
}

class EngineAbi : public ::testing::Test {
protected:
    void SetUp() override {
        // A clean slate: empty databases current in both slots.
        write_file(dir_.file("empty.db"), "");
        // A fatal failure here skips the test body, so no test runs against databases left current
        // by an earlier test.
        ASSERT_EQ(load_sigs(dir_.file("empty.db")).error_class, ENGINE_OK);
        ASSERT_EQ(load_names(dir_.file("empty.db")).error_class, ENGINE_OK);
    }

    // Writes the enciphered records under the temporary directory and returns the full path to
    // hand to a load.
    std::string make_db(const std::string& name, const std::vector<std::string>& records) {
        write_file(dir_.file(name), lines(records));
        return dir_.file(name);
    }
    std::string make_file(const std::string& name, std::string_view content) {
        write_file(dir_.file(name), content);
        return dir_.file(name);
    }

    // Per-test temporary directory; every database and scanned file lives under it.
    TempDir dir_;
};

// Compares the library's exported symbols with the four entry points, so an extra or a missing
// export fails here.
TEST(EngineExports, ExactlyTheFourFunctions) {
    EXPECT_EQ(test_support::exported_names(ENGINE_LIBRARY_PATH),
              (std::set<std::string>{"free_sig_db", "load_db", "load_names_db", "scan_file"}));
}

// Both databases match the same file; the content key is tried first, so its detection wins.
TEST_F(EngineAbi, ContentMatchWinsOverNameMatch) {
    const auto target = make_file("listed.bin", "abc");
    ASSERT_EQ(load_sigs(make_db("s.db", {std::string("Content.Threat=") + kAbcMd5})).error_class, ENGINE_OK);
    ASSERT_EQ(load_names(make_db("n.db", {"Name.Threat=listed.bin"})).error_class, ENGINE_OK);
    EXPECT_EQ(scan(target), "Content.Threat");
}

TEST_F(EngineAbi, LookupCases) {
    load_sigs(make_db("s.db", {std::string("Empty.File=") + kEmptyMd5, "Lower.Hex=900150983cd24fb0d6963f7d28e17f72"}));
    load_names(make_db("n.db", {"By.Name=evil.exe", "NoKeyRecord"}));
    ::mkdir(dir_.file("sub").c_str(), 0755);
    ::mkfifo(dir_.file("fifo").c_str(), 0644);
    // A record without '=' gets an empty key, and a path ending in '/' gives an empty name key, so
    // the two meet in the sub/ row; only regular readable files are hashed, so the other rows
    // reach the name database.
    const struct {
        std::string path;
        const char* expected;
    } cases[] = {
        {make_file("empty.bin", ""), "Empty.File"},
        {make_file("abc.bin", "abc"), "Lower.Hex"},       // lower-case key, upper-case digest
        {make_file("Evil.EXE", "harmless"), "By.Name"},   // name, letter case ignored
        {dir_.file("gone/evil.exe"), "By.Name"},          // missing files match by name
        {make_file("clean.txt", "nothing"), "previous"},  // no match leaves the variable
        {dir_.file("sub"), "previous"},                   // a directory is not hashed
        {dir_.file("fifo"), "previous"},                  // a FIFO neither blocks nor matches
        {dir_.file("sub/"), "NoKeyRecord"},               // empty name key: the record without "="
        {"/dev/null", "previous"},                        // a device is not hashed
    };
    // The path goes into the failure message so a failing row names itself.
    for (const auto& c : cases) EXPECT_EQ(scan(c.path), c.expected) << c.path;
}

// Needs root so the scan can be repeated under another uid, which cannot read the 0600 file and so
// gets only the name match.
TEST_F(EngineAbi, UnreadableFileIsMatchedByNameOnly) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to drop to another uid";
    const auto secret = make_file("secret.exe", "abc");
    ::chmod(secret.c_str(), 0600);
    load_sigs(make_db("s.db", {std::string("Content.Threat=") + kAbcMd5}));
    load_names(make_db("n.db", {"Name.Threat=secret.exe"}));
    ::chmod(dir_.path().c_str(), 0755);
    const int result = test_support::run_as_unprivileged([&] { return scan(secret) == "Name.Threat" ? 0 : 1; });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(scan(secret), "Content.Threat");  // root itself can read it
}

// free_sig_db drops only the signature database: the names database keeps answering, a second free
// does no harm, and reloading the same file restores content matches.
TEST_F(EngineAbi, BeforeLoadAfterFreeAndFreeTwice) {
    load_sigs(make_db("s.db", {std::string("Content.Threat=") + kAbcMd5}));
    load_names(make_db("n.db", {"Name.Threat=abc.bin"}));
    const auto target = make_file("abc.bin", "abc");
    EXPECT_EQ(scan(target), "Content.Threat");
    free_sig_db();
    EXPECT_EQ(scan(target), "Name.Threat");  // the signature database counts as not loaded
    free_sig_db();
    EXPECT_EQ(scan(target), "Name.Threat");
    load_sigs(dir_.file("s.db"));
    EXPECT_EQ(scan(target), "Content.Threat");
}

// A null path or a null out-pointer must not crash, and a null path given to a load reports the
// I/O error class.
TEST_F(EngineAbi, NullArgumentsAreHarmless) {
    scan_file(nullptr, nullptr);
    const char* detection = "previous";
    scan_file(nullptr, &detection);
    EXPECT_STREQ(detection, "previous");
    scan_file("/tmp", nullptr);
    load_db(nullptr, nullptr);
    engine_error error{};
    load_names_db(nullptr, &error);
    EXPECT_EQ(error.error_class, ENGINE_EINOUTERROR);
}

// The pointer from the first scan must keep its text after two replacing loads, because
// lasting_name's pool outlives every database.
TEST_F(EngineAbi, RepeatedLoadReplacesButHandedNamesStayValid) {
    const auto target = make_file("abc.bin", "abc");
    load_sigs(make_db("one.db", {std::string("First.Name=") + kAbcMd5}));
    const char* first = nullptr;
    scan_file(target.c_str(), &first);
    ASSERT_NE(first, nullptr);
    load_sigs(make_db("two.db", {std::string("Second.Name=") + kAbcMd5}));
    EXPECT_EQ(scan(target), "Second.Name");
    // A database whose only key matches nothing shows that the earlier records are gone, not
    // merged in.
    load_sigs(make_db("three.db", {"Other=00000000000000000000000000000000"}));
    EXPECT_EQ(scan(target), "previous");
    EXPECT_STREQ(first, "First.Name");
}

// The lower-case key finds the same entry as the upper-case one, so the later line replaces its
// value and Newer is returned.
TEST_F(EngineAbi, DuplicateKeysKeepTheLastLine) {
    load_sigs(make_db("s.db", {std::string("Older=") + kAbcMd5, "Newer=900150983cd24fb0d6963f7d28e17f72"}));
    EXPECT_EQ(scan(make_file("abc.bin", "abc")), "Newer");
}

// Each row: file content, the error the load reports, and what is then findable by name.
struct LoadCase {
    const char* name;
    std::string content;
    // The error class the load must report, with 905 holding its message.
    int error_class;
    const char* message;
    std::vector<std::pair<std::string, std::string>> findable;  // file name -> detection
    // File names that must not match after the load.
    std::vector<std::string> absent;
};

std::vector<LoadCase> load_cases() {
    // Each single-record database in full encoded form; the rows splice these together.
    const std::string a = lines({"A.Threat=a.exe"}), b = lines({"B.Threat=b.exe"});
    // Swaps the two-byte line end for a lone LF; a_bare below drops the line end entirely.
    const std::string a_lf = a.substr(0, a.size() - 2) + "\n";
    const std::string a_bare = a.substr(0, a.size() - 2);
    // Rows that fail still expect the lines before the bad one to be findable, since a failing
    // load keeps what it read. A Ctrl-Z at the start of a line ends the file without error, while
    // one inside a line discards only the rest of that line.
    return {
        {"empty_file", "", ENGINE_OK, "", {}, {"a.exe"}},
        {"three_records_crlf",
         lines({"A=a.exe", "B=b.exe", "C=c.exe"}),
         ENGINE_OK,
         "",
         {{"a.exe", "A"}, {"b.exe", "B"}, {"c.exe", "C"}},
         {}},
        {"lf_and_no_final_end",
         a_lf + b.substr(0, b.size() - 2),
         ENGINE_OK,
         "",
         {{"a.exe", "A.Threat"}, {"b.exe", "B.Threat"}},
         {}},
        {"second_equals_ends_key", lines({"A=x.exe=C"}), ENGINE_OK, "", {{"x.exe", "A"}}, {"x.exe=C"}},
        {"empty_detection_name", lines({"=k.exe"}), ENGINE_OK, "", {{"k.exe", ""}}, {}},
        {"case_differs_later_wins",
         lines({"Early=Mixed.Exe", "Late=MIXED.EXE"}),
         ENGINE_OK,
         "",
         {{"mixed.exe", "Late"}},
         {}},
        {"two_final_ends", a + "\r\n", ENGINE_ECIPHEREXCEPTION, "Invalid file format", {{"a.exe", "A.Threat"}}, {}},
        {"space_stops_load",
         a + "QUJD REVG\r\n" + b,
         ENGINE_EXCEPTION,
         "Invalid Base64 Character",
         {{"a.exe", "A.Threat"}},
         {"b.exe"}},
        {"ctrl_z_ends_file", a + "\x1A" + b, ENGINE_OK, "", {{"a.exe", "A.Threat"}}, {"b.exe"}},
        {"ctrl_z_inside_line",
         a_bare + "\x1Ajunk junk\r\n" + b,
         ENGINE_OK,
         "",
         {{"a.exe", "A.Threat"}, {"b.exe", "B.Threat"}},
         {}},
        {"short_line",
         a + "QUJD\r\n" + b,
         ENGINE_ECIPHEREXCEPTION,
         "Invalid file format",
         {{"a.exe", "A.Threat"}},
         {"b.exe"}},
    };
}

// Each row loads into the names slot and replaces the previous row's database, so findable and
// absent are checked against that row's file alone. Paths sit under a missing directory, so only
// the name can match.
TEST_F(EngineAbi, FileLayerTable) {
    for (const auto& c : load_cases()) {
        SCOPED_TRACE(c.name);
        const auto path = make_file(std::string(c.name) + ".db", c.content);
        const auto result = load_names(path);
        EXPECT_EQ(result.error_class, c.error_class);
        EXPECT_EQ(result.message, c.message);
        for (const auto& [file, detection] : c.findable)
            EXPECT_EQ(scan(dir_.file("nowhere/" + file)), detection) << file;
        for (const auto& file : c.absent) EXPECT_EQ(scan(dir_.file("nowhere/" + file)), "previous") << file;
    }
}

// Both loaders must give the same class and message for each open failure; the symlink points at
// itself, so opening it loops.
TEST_F(EngineAbi, OpenFailuresReportClassAndMessage) {
    const auto loop = dir_.file("loop");
    ::symlink(loop.c_str(), loop.c_str());
    ::mkdir(dir_.file("adir").c_str(), 0755);
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {dir_.file("missing.db"), "File not found"},
        {dir_.file("nodir/missing.db"), "Invalid filename"},
        {make_file("plain", "") + "/below.db", "Invalid filename"},
        {dir_.file("adir"), "File access denied"},
        {dir_.file(std::string(300, 'x')), "I/O error 36"},  // ENAMETOOLONG
        {loop, "I/O error 40"},                              // ELOOP
    };
    for (const auto& c : cases) {
        for (auto load : {&load_sigs, &load_names}) {
            const auto result = load(c.path);
            EXPECT_EQ(result.error_class, ENGINE_EINOUTERROR) << c.path;
            EXPECT_EQ(result.message, c.message) << c.path;
        }
    }
}

// The database is replaced by an empty one before the file is opened, so a failed open still makes
// earlier names stop matching.
TEST_F(EngineAbi, FailedOpenLeavesAnEmptyDatabaseCurrent) {
    load_names(make_db("n.db", {"Name.Threat=x.exe"}));
    EXPECT_EQ(scan(dir_.file("x.exe")), "Name.Threat");
    EXPECT_EQ(load_names(dir_.file("missing.db")).message, "File not found");
    EXPECT_EQ(scan(dir_.file("x.exe")), "previous");
}

// Another uid cannot open a root-owned 0600 file, and the load must report that as File access
// denied.
TEST_F(EngineAbi, FileAccessDeniedForAnotherUser) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to drop to another uid";
    const auto db = make_db("root-only.db", {"A=a.exe"});
    ::chmod(db.c_str(), 0600);
    ::chmod(dir_.path().c_str(), 0755);
    const int result = test_support::run_as_unprivileged([&] {
        const auto r = load_sigs(db);
        return r.error_class == ENGINE_EINOUTERROR && r.message == "File access denied" ? 0 : 1;
    });
    EXPECT_EQ(result, 0);
}

// Runs in a forked child because it exhausts the descriptor limit, which would break the test
// process; the child's exit status carries the verdict.
TEST_F(EngineAbi, TooManyOpenFiles) {
    const auto db = make_db("n.db", {"A=a.exe"});
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Fail one load first: the sanitizers check the error's type through a pipe, which they
        // cannot open once descriptors run out, and they cache the check after its first use.
        load_names(dir_.file("missing.db"));
        // Lower the limit to the descriptors already open, so the next open fails with EMFILE.
        int highest = 0;
        for (int fd = 0; fd < 1024; ++fd)
            if (::fcntl(fd, F_GETFD) != -1) highest = fd;
        const rlimit limit{static_cast<rlim_t>(highest + 1), static_cast<rlim_t>(highest + 1)};
        ::setrlimit(RLIMIT_NOFILE, &limit);
        // Fills every remaining descriptor slot, so the open inside the load is the one that
        // fails.
        while (::dup(0) >= 0) {}
        const auto r = load_names(db);
        if (r.error_class == ENGINE_EINOUTERROR && r.message == "Too many open files") ::_exit(0);
        std::fprintf(stderr, "load reported class %d: %s\n", r.error_class, r.message.c_str());
        ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal or a nonzero exit both fail the test.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Four threads scan the same 64 files at once, and every scan must return that file's own name.
// Each file is non-empty, so it is digested, misses the signature database's one key and falls
// through to the names database.
TEST_F(EngineAbi, ConcurrentScansAgree) {
    std::vector<std::string> records, files;
    for (int i = 0; i < 64; ++i) {
        files.push_back(make_file("f" + std::to_string(i), "content " + std::to_string(i)));
        records.push_back("Name" + std::to_string(i) + "=f" + std::to_string(i));
    }
    load_names(make_db("n.db", records));
    load_sigs(make_db("s.db", {std::string("Empty=") + kEmptyMd5}));
    std::vector<std::thread> threads;
    // Atomic because every thread may increment it.
    std::atomic<int> wrong{0};
    threads.reserve(4);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int round = 0; round < 50; ++round)
                for (int i = 0; i < 64; ++i)
                    if (scan(files[static_cast<std::size_t>(i)]) != "Name" + std::to_string(i)) ++wrong;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
