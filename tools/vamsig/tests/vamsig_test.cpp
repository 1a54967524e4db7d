// vamsig as a user runs it: lists in, database files out, and back again.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

// Runs the vamsig binary at VAMSIG_PATH as a separate process, the way a user would, and checks
// its exit code, standard output and standard error. Each test writes its input lists or database
// files into a temporary folder, then runs the build, dump, verify and hash commands on them. Per
// these tests, exit code 0 means success, 1 means bad input or a missing file, and 2 means wrong
// usage or running out of memory. The parameterised suites run one case per table row, so new bad
// lines or empty databases only need a new row.
test_support::ProgramResult vamsig(const std::vector<std::string>& args) {
    std::vector<std::string> argv{VAMSIG_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_program(argv);
}

class Vamsig : public ::testing::Test {
protected:
    // Always writes to the same list.txt, so a second call in one test overwrites the first list;
    // returns the path for use as a command argument.
    std::string list(const std::string& text) {
        write_file(dir_.file("list.txt"), text);
        return dir_.file("list.txt");
    }
    TempDir dir_;
};

TEST_F(Vamsig, BuildsEveryAcceptedFormAndDumpsIt) {
    // The list mixes CRLF and LF endings, a comment, a blank line and a final line with no
    // newline; only the three signature lines count as records. The dump shows the hash-list form
    // as name=md5 without the size, and keeps the record form's mixed-case key as written.
    const auto in = list(
        "# demonstration list\r\n"
        "\n"
        "Plain.Record=0123456789abcdef0123456789ABCDEF\r\n"
        "900150983cd24fb0d6963f7d28e17f72:3:Hash.List.Form\n"
        "d41d8cd98f00b204e9800998ecf8427e:0:Trailing.No.End");
    const auto out = dir_.file("sigs.vdb");
    const auto built = vamsig({"build", "--sigs", in, out});
    ASSERT_EQ(built.exit_code, 0) << built.err;
    EXPECT_EQ(built.out, out + ": 3 records\n");
    const auto dump = vamsig({"dump", out});
    EXPECT_EQ(dump.exit_code, 0);
    EXPECT_EQ(dump.out,
              "1: Plain.Record=0123456789abcdef0123456789ABCDEF\n"
              "2: Hash.List.Form=900150983cd24fb0d6963f7d28e17f72\n"
              "3: Trailing.No.End=d41d8cd98f00b204e9800998ecf8427e\n");
    const auto verify = vamsig({"verify", out});
    EXPECT_EQ(verify.exit_code, 0);
    EXPECT_EQ(verify.out, out + ": OK, 3 records\n");
}

// One malformed line: kind picks the list type passed to build, and reason is a substring that
// standard error must contain.
struct BadLineCase {
    const char* name;
    const char* kind;
    const char* line;
    const char* reason;
};
// The Ctrl-Z row splits its literal because a hex escape takes every hex digit that follows, so
// "\x1Ab" would form a single escape instead of Ctrl-Z followed by b.
const BadLineCase kBadLines[] = {
    {"short_md5", "--sigs", "900150983cd24fb0d6963f7d28e17f7:3:X", "not 32 hexadecimal digits"},
    {"size_not_number", "--sigs", "900150983cd24fb0d6963f7d28e17f72:abc:X", "size is not a decimal number"},
    {"size_wildcard", "--sigs", "900150983cd24fb0d6963f7d28e17f72:*:X", "size is not a decimal number"},
    {"empty_name", "--sigs", "900150983cd24fb0d6963f7d28e17f72:3:", "detection name is empty"},
    {"record_without_name", "--sigs", "=0123456789abcdef0123456789ABCDEF", "detection name is empty"},
    {"record_key_not_md5", "--sigs", "Name=not-a-digest", "key is not 32 hexadecimal digits"},
    {"neither_form", "--sigs", "just words", "expected"},
    {"name_with_folder", "--names", "Name=dir/evil.exe", "not a file name"},
    {"name_without_equals", "--names", "evil.exe", "expected"},
    {"name_empty_key", "--names", "Name=", "not a file name"},
    {"ctrl_z_in_record", "--names",
     "Name=a\x1A"
     "b",
     "control character"},
};

class VamsigBadLines : public ::testing::TestWithParam<BadLineCase> {};

TEST_P(VamsigBadLines, StopWithTheLineNumberAndLeaveTheOutputAlone) {
    TempDir dir;
    const auto in = dir.file("list.txt");
    const auto out = dir.file("out.vdb");
    const std::string good =
        std::string(GetParam().kind) == "--sigs" ? "Good=900150983cd24fb0d6963f7d28e17f72\n" : "Good=good.exe\n";
    write_file(in, good + good + GetParam().line + "\n" + good);
    write_file(out, "previous content");
    const auto result = vamsig({"build", GetParam().kind, in, out});
    EXPECT_EQ(result.exit_code, 1);
    EXPECT_NE(result.err.find("line 3: "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(GetParam().reason), std::string::npos) << result.err;
    // A failed build must leave an existing output file exactly as it was.
    EXPECT_EQ(test_support::read_file(out), "previous content");
}

INSTANTIATE_TEST_SUITE_P(, VamsigBadLines, ::testing::ValuesIn(kBadLines), test_support::RowName());

TEST_F(Vamsig, VerifyAndDumpReportTheFirstBadLine) {
    const auto in = list("A=a.exe\nB=b.exe\n");
    const auto db = dir_.file("names.vdb");
    ASSERT_EQ(vamsig({"build", "--names", in, db}).exit_code, 0);
    std::string text = test_support::read_file(db);
    text.insert(text.find('\n') + 1, "not base64!\r\n");
    write_file(db, text);
    const auto verify = vamsig({"verify", db});
    EXPECT_EQ(verify.exit_code, 1);
    EXPECT_EQ(verify.err, db + ": line 2: Invalid Base64 Character\n");
    const auto dump = vamsig({"dump", db});
    EXPECT_EQ(dump.exit_code, 1);
    // Dump prints the records before the bad line and still exits 1.
    EXPECT_EQ(dump.out, "1: A=a.exe\n");
    const auto missing = vamsig({"verify", dir_.file("missing.vdb")});
    EXPECT_EQ(missing.exit_code, 1);
    // A missing database is reported as the path followed by "File not found".
    EXPECT_EQ(missing.err, dir_.file("missing.vdb") + ": File not found\n");
}

// A database without records detects nothing; the engine loads it without a word, so verify is
// where it shows, unless the user says an empty one is meant.
struct EmptyDatabaseRow {
    const char* name;
    std::string_view content;
    const char* reason;
};
const EmptyDatabaseRow kEmptyDatabases[] = {
    {"empty_file", "", "the file is empty"},
    {"ctrl_z_first", "\x1AQUJDREVGR0g=\r\n", "a Ctrl-Z at its start ends the file"},
};

class VamsigEmptyDatabase : public ::testing::TestWithParam<EmptyDatabaseRow> {};

TEST_P(VamsigEmptyDatabase, VerifyFailsUnlessAllowed) {
    TempDir dir;
    const auto db = dir.file("empty.vdb");
    write_file(db, GetParam().content);
    const auto refused = vamsig({"verify", db});
    EXPECT_EQ(refused.exit_code, 1);
    EXPECT_EQ(refused.out, "");
    // The refusal names the cause and the option that accepts it, and prints nothing on standard
    // output.
    EXPECT_EQ(refused.err, db + ": no records: " + GetParam().reason + " (--allow-empty accepts it)\n");
    const auto allowed = vamsig({"verify", "--allow-empty", db});
    EXPECT_EQ(allowed.exit_code, 0) << allowed.err;
    EXPECT_EQ(allowed.out, db + ": OK, 0 records\n");
}

INSTANTIATE_TEST_SUITE_P(, VamsigEmptyDatabase, ::testing::ValuesIn(kEmptyDatabases), test_support::RowName());

TEST_F(Vamsig, DumpEscapesBytesThatAreNotPrintable) {
    const auto db = dir_.file("names.vdb");
    ASSERT_EQ(vamsig({"build", "--names", list("Tab\there=x\\y.exe\n"), db}).exit_code, 0);
    // A tab becomes \x09 and a backslash becomes \x5C, with uppercase hex. Escaping the backslash
    // too means an escape in the dump cannot be mistaken for a literal backslash.
    EXPECT_EQ(vamsig({"dump", db}).out, "1: Tab\\x09here=x\\x5Cy.exe\n");
}

TEST_F(Vamsig, HashOutputIsAcceptedAsASignatureList) {
    write_file(dir_.file("abc.bin"), "abc");
    const auto hashed = vamsig({"hash", dir_.file("abc.bin")});
    ASSERT_EQ(hashed.exit_code, 0);
    // Hash prints the digest in uppercase, the size in bytes (3) and only the base file name, not
    // its path.
    EXPECT_EQ(hashed.out, "900150983CD24FB0D6963F7D28E17F72:3:abc.bin\n");
    write_file(dir_.file("list.txt"), hashed.out);
    EXPECT_EQ(vamsig({"build", "--sigs", dir_.file("list.txt"), dir_.file("s.vdb")}).exit_code, 0);
    EXPECT_EQ(vamsig({"hash", dir_.file("missing")}).exit_code, 1);
    EXPECT_EQ(vamsig({"hash", dir_.path()}).exit_code, 1);  // a folder has no content key
}

#if defined(__SANITIZE_ADDRESS__)
// GCC defines __SANITIZE_ADDRESS__, while Clang reports the address sanitizer through
// __has_feature.
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
constexpr bool kAddressSanitizer = __has_feature(address_sanitizer);
#else
constexpr bool kAddressSanitizer = false;
#endif

// A line must be held whole to be decoded: a line of 256 MiB (a sparse file, so it costs no
// disk) under a 32 MiB address-space limit runs out of memory, which is reported, not a crash.
TEST_F(Vamsig, ReadingReportsRunningOutOfMemory) {
    if (kAddressSanitizer) GTEST_SKIP() << "the address sanitizer cannot start under an address-space limit";
    const auto db = dir_.file("huge.vdb");
    write_file(db, "");
    // Extends the empty file to 256 MiB (256 << 20 bytes) without writing any data.
    ASSERT_EQ(::truncate(db.c_str(), off_t{256} << 20), 0);
    for (const char* command : {"verify", "dump"}) {
        // ulimit -v counts KiB, so 32768 is 32 MiB. The first argument after the script becomes
        // $0, and exec replaces the shell, so the exit code seen here is vamsig's own.
        const auto result =
            run_program({"/bin/sh", "-c", "ulimit -v 32768 && exec \"$0\" \"$1\" \"$2\"", VAMSIG_PATH, command, db});
        EXPECT_EQ(result.exit_code, 2) << command;
        EXPECT_EQ(result.err, db + ": out of memory\n") << command;
        EXPECT_EQ(result.out, "") << command;
    }
}

TEST(VamsigUsage, WrongUsageExitsTwoAndHelpZero) {
    // Cases in order: no arguments, an unknown command, build with one path, an unknown list kind,
    // verify with no file, an unknown verify option, and --allow-empty given to dump.
    for (const std::vector<std::string>& args : {std::vector<std::string>{},
                                                 {"frobnicate"},
                                                 {"build", "--sigs", "only-in"},
                                                 {"build", "--other", "a", "b"},
                                                 {"verify", "--allow-empty"},
                                                 {"verify", "--other", "file"},
                                                 {"dump", "--allow-empty", "file"}}) {
        EXPECT_EQ(vamsig(args).exit_code, 2);
    }
    // Help exits 0 and prints the usage text on standard output.
    const auto help = vamsig({"--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Usage: vamsig build"), std::string::npos);
}

}  // namespace
