// vamscan's output for scripts (--json), its parallel scanning (--jobs), and the progress line
// it shows on a terminal only.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::run_program;
using test_support::write_file;
using vamscan_test::file_lines;
using vamscan_test::Vamscan;
using vamscan_test::VamscanInApp;

std::string hex_of(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (const char c : bytes) {
        hex += kDigits[static_cast<unsigned char>(c) >> 4];
        hex += kDigits[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

// Reads every line of the file as JSON with Python's own parser and prints, per object, the
// path's bytes in hex (surrogate escapes read back as bytes) and the other fields it has.
constexpr const char* kReadJsonLines = R"(
import json, os, sys
for line in open(sys.argv[1], encoding='utf-8'):
    o = json.loads(line)
    fields = [os.fsencode(o.pop('path')).hex()] + ['%s=%s' % (k, o[k]) for k in sorted(o)]
    print(' '.join(fields))
)";

TEST_F(VamscanInApp, JsonIsOneObjectPerFileThatAnyParserReadsBackToTheSameBytes) {
    const std::vector<std::string> names{"a\"b\\c.bin", "new\nline.txt", "\xFF\xFE.bin", "\xC3\xBC\x1B[2K.txt",
                                         "evil.exe"};
    for (const auto& name : names) write_file(tree(name), name.ends_with(".bin") ? "abc" : "x");
    const auto result = vamscan({"--json", "--remove", dir_.file("tree"), tree("missing")});
    EXPECT_EQ(result.exit_code, 1) << result.err;
    write_file(dir_.file("out.jsonl"), result.out);
    const auto parsed = run_program({"/usr/bin/python3", "-c", kReadJsonLines, dir_.file("out.jsonl")});
    ASSERT_EQ(parsed.exit_code, 0) << parsed.err << result.out;
    const std::string removed = " action=remove detection=", handled = " handled=True result=found\n";
    EXPECT_EQ(parsed.out, hex_of(tree("a\"b\\c.bin")) + removed + "Content.Threat" + handled +  //
                              hex_of(tree("evil.exe")) + removed + "Name.Threat" + handled +    //
                              hex_of(tree("new\nline.txt")) + " result=ok\n" +                  //
                              hex_of(tree("\xC3\xBC\x1B[2K.txt")) + " result=ok\n" +            //
                              hex_of(tree("\xFF\xFE.bin")) + removed + "Content.Threat" + handled +
                              hex_of(tree("missing")) + " reason=No such file or directory result=error\n");
    // Nothing raw that could steer a terminal or break a line, whatever the names hold.
    for (const char c : result.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << result.out;
}

TEST_F(Vamscan, AnyNumberOfJobsGivesTheSameReportInTheSameOrder) {
    for (int i = 0; i < 40; ++i) {
        const std::string folder = tree("d" + std::to_string(i % 4));
        ::mkdir(folder.c_str(), 0755);
        write_file(folder + "/f" + std::to_string(i) + (i % 7 == 0 ? ".exe" : ".txt"), i % 5 == 0 ? "abc" : "x");
    }
    const auto one = vamscan({"-r", "--jobs", "1", dir_.file("tree")});
    EXPECT_EQ(one.exit_code, 1);
    EXPECT_NE(one.out.find("Scanned files: 40\nDetections: 8\n"), std::string::npos) << one.out;
    for (const char* jobs : {"3", "64"})
        EXPECT_EQ(file_lines(vamscan({"-r", "--jobs", jobs, dir_.file("tree")}).out), file_lines(one.out)) << jobs;
    for (const char* bad : {"0", "x", "2x", "-1", "100000"}) {
        const auto refused = vamscan({"--jobs", bad, dir_.file("tree")});
        EXPECT_EQ(refused.exit_code, 2) << bad;
        EXPECT_EQ(refused.out, "") << bad;
    }
}

TEST(VamscanOptions, AnOptionWithoutItsValueSaysSo) {
    for (const char* option : {"--move", "--exclude", "--jobs", "--history-file", "--sigs", "--names"}) {
        const auto result = run_program({VAMSCAN_PATH, "/tmp", option});
        EXPECT_EQ(result.exit_code, 2) << option;
        EXPECT_EQ(result.out, "") << option;
        EXPECT_TRUE(result.err.starts_with("vamscan: " + std::string(option) + " needs a value\n")) << result.err;
    }
}

// Runs argv with standard error on a new terminal (standard output discarded) and returns all
// the terminal was sent.
std::string run_on_terminal(const std::vector<std::string>& argv) {
    int terminal = -1, child_side = -1;
    if (::openpty(&terminal, &child_side, nullptr, nullptr, nullptr) != 0) return "openpty failed";
    const pid_t child = ::fork();
    if (child == 0) {
        const int null = ::open("/dev/null", O_RDWR);
        ::dup2(null, STDIN_FILENO);
        ::dup2(null, STDOUT_FILENO);
        ::dup2(child_side, STDERR_FILENO);
        ::close(terminal);
        std::vector<char*> args;
        args.reserve(argv.size() + 1);
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
    ::close(child_side);
    std::string sent;
    char chunk[4096];
    for (;;) {
        const ssize_t got = ::read(terminal, chunk, sizeof chunk);
        if (got > 0)
            sent.append(chunk, static_cast<std::size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;  // EIO once the child's side is closed
    }
    ::close(terminal);
    int status = 0;
    ::waitpid(child, &status, 0);
    return sent;
}

TEST_F(Vamscan, ALongScanShowsProgressOnATerminalOnly) {
    // A sparse gibibyte: it takes no disk, and hashing it outlasts the progress line's delay.
    write_file(tree("big.bin"), "");
    ASSERT_EQ(::truncate(tree("big.bin").c_str(), 1L << 30), 0);
    std::vector<std::string> args{program_, "--sigs", dir_.file("db/s.vdb"), "--names", dir_.file("db/n.vdb")};
    args.insert(args.end(), history_.begin(), history_.end());
    args.push_back(tree("big.bin"));
    const std::string terminal = run_on_terminal(args);
    EXPECT_NE(terminal.find("\r\x1b[KScanning: 0 files, 0 files/s, 0:0"), std::string::npos) << terminal;
    EXPECT_TRUE(terminal.ends_with("\r\x1b[K")) << terminal;  // cleared before the summary

    const auto piped = run_program(args);
    EXPECT_EQ(piped.exit_code, 0);
    EXPECT_EQ(piped.err, "");
}

}  // namespace
