// The windowed program's bindings over the three real libraries, from a scratch application
// folder: the texts come through whole, long ones cut to the 4096-byte buffer, and a text that
// could not cross the C interface whole never reaches a library.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;
using test_support::read_file;
using test_support::write_file;
using Answers = std::vector<std::string>;

class RemediationBindings : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(app_);
        fs::create_directories(files_);
        fs::copy_file(REMEDIATION_DRIVER, app_ + "/remediation_driver");
        for (const char* library : {CLEANER_LIBRARY, QUARANTINE_LIBRARY, UPDATE_LIBRARY})
            fs::copy_file(library, app_ + "/" + fs::path(library).filename().string());
    }

    Answers run(std::vector<std::string> commands) const {
        commands.insert(commands.begin(), app_ + "/remediation_driver");
        const auto r = test_support::run_program(commands);
        EXPECT_EQ(r.exit_code, 0) << r.err;
        Answers lines;
        for (std::size_t start = 0, end; (end = r.out.find('\n', start)) != std::string::npos; start = end + 1)
            lines.push_back(r.out.substr(start, end - start));
        return lines;
    }

    test_support::TempDir dir_;
    const std::string root_ = [this] {
        char buffer[PATH_MAX];
        return std::string(::realpath(dir_.path().c_str(), buffer) ? buffer : dir_.path().c_str());
    }();
    const std::string app_ = root_ + "/app";
    const std::string files_ = root_ + "/files";
};

TEST_F(RemediationBindings, QuarantineRoundTripAndRefusalAnswers) {
    const std::string path = files_ + "/dropper.exe";
    write_file(path, "payload");
    const std::string copy = app_ + "/Quarantine/dropper.exe";
    EXPECT_EQ(run({"move", path, "move", files_ + "/missing.exe", "restore", copy, path}),
              (Answers{copy, "-1", "restored"}));
    EXPECT_EQ(read_file(path), "payload");
}

// The reason comes from the library's log line, which still reaches standard error.
TEST_F(RemediationBindings, AQuarantineRefusalGivesTheLibrarysReason) {
    const std::string path = files_ + "/dropper.exe";
    write_file(path, "payload");
    std::vector<std::string> commands{app_ + "/remediation_driver", "why", files_ + "/missing.exe", "why", path};
    const auto r = test_support::run_program(commands);
    ASSERT_EQ(r.exit_code, 0) << r.err;
    const std::string copy = app_ + "/Quarantine/dropper.exe";
    EXPECT_EQ(r.out, "-1 | " + files_ + "/missing.exe: no such file\n" + copy + " | \n");
    EXPECT_NE(r.err.find("quarantine: not quarantined: " + files_ + "/missing.exe: no such file\n"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("quarantined as " + copy), std::string::npos) << r.err;
}

TEST_F(RemediationBindings, TextWithANulByteNeverReachesALibrary) {
    // Cut at the NUL, each of these would name an existing file or a known threat.
    const std::string path = files_ + "/dropper.exe";
    write_file(path, "payload");
    write_file(app_ + "/cleaner.db", "threat Known\n  file " + files_ + "/dropper.exe\n");
    const std::string marker = root_ + "/started";
    write_file(files_ + "/run.sh", "#!/bin/sh\ntouch " + marker + "\n");
    ::chmod((files_ + "/run.sh").c_str(), 0755);

    EXPECT_EQ(run({"load", "find", "Known\\0.Other", "clean", "Known\\0.Other", "move", path + "\\0.txt", "restore",
                   app_ + "/Quarantine/dropper.exe", path + "\\0x", "exec", files_ + "/run.sh\\0x", "find", "Known"}),
              (Answers{"nofile", "no remedy known: the name holds a NUL byte", "-1",
                       "not restored: a path holds a NUL byte", "-", "exists"}));
    EXPECT_EQ(read_file(path), "payload");
    EXPECT_FALSE(fs::exists(app_ + "/Quarantine/dropper.exe"));
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(RemediationBindings, LongResultsAreCutToTheBuffer) {
    // A remedy of 40 places with long names reports far more than 4095 bytes.
    std::string database = "threat Many\n";
    for (int i = 0; i < 40; ++i)
        database += "  file " + files_ + "/" + std::string(150, 'a') + std::to_string(i) + "\n";
    write_file(app_ + "/cleaner.db", database);
    const auto answers = run({"load", "clean", "Many"});
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].size(), 4095u);
    EXPECT_EQ(answers[0].rfind("not found " + files_ + "/", 0), 0u);
}

TEST_F(RemediationBindings, ExecStartsTheProgramInItsFolder) {
    write_file(files_ + "/run.sh", "#!/bin/sh\npwd > where.tmp && mv where.tmp where.txt\n");
    ::chmod((files_ + "/run.sh").c_str(), 0755);
    EXPECT_EQ(run({"exec", files_ + "/run.sh"}), Answers{"-"});
    // The script is short; the bound only guards against a hang.
    for (int i = 0; i < 60000 && !fs::exists(files_ + "/where.txt"); ++i) ::usleep(1000);
    EXPECT_EQ(read_file(files_ + "/where.txt"), files_ + "\n");
}

}  // namespace
