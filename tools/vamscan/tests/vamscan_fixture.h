// The scratch folders vamscan's tests run it on: two small databases and a tree to scan, and for
// the tests of its actions and records a copy of vamscan in an application folder of its own.
#pragma once
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/src/db_writer.h"
#include "test_support/run_program.h"
#include "test_support/test_support.h"

namespace vamscan_test {

using test_support::read_file;
using test_support::run_program;
using test_support::TempDir;
using test_support::write_file;

inline constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc")

class Vamscan : public ::testing::Test {
protected:
    void SetUp() override {
        ::mkdir(dir_.file("db").c_str(), 0755);
        ::mkdir(dir_.file("tree").c_str(), 0755);
        engine::write_database_file(dir_.file("db/s.vdb"), {std::string("Content.Threat=") + kAbcMd5});
        engine::write_database_file(dir_.file("db/n.vdb"), {"Name.Threat=evil.exe"});
    }

    test_support::ProgramResult vamscan(const std::vector<std::string>& args) const {
        std::vector<std::string> argv{program_, "--sigs", dir_.file("db/s.vdb"), "--names", dir_.file("db/n.vdb")};
        argv.insert(argv.end(), history_.begin(), history_.end());
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv);
    }
    std::string tree(const std::string& name) const { return dir_.file("tree/" + name); }

    TempDir dir_;
    std::string program_ = VAMSCAN_PATH;
    // The staged folder's own history is left alone.
    std::vector<std::string> history_{"--history-file", dir_.file("history.jsonl")};
};

// vamscan and the remediation libraries copied into dir_/app, which is then its data root: the
// quarantine it fills is the test's own.
class VamscanInApp : public Vamscan {
protected:
    void SetUp() override {
        Vamscan::SetUp();
        ASSERT_EQ(::mkdir(app_.c_str(), 0755), 0);
        for (const char* file : {VAMSCAN_PATH, QUARANTINE_LIBRARY, CLEANER_LIBRARY, UPDATE_LIBRARY})
            std::filesystem::copy_file(file, app_ + "/" + std::filesystem::path(file).filename().string());
        program_ = app_ + "/vamscan";
        history_.clear();  // the history of the data root, dir_/app
    }

    std::string app_ = dir_.file("app");
};

// The per-file lines of an output, without the summary.
inline std::string file_lines(const std::string& out) {
    return out.substr(0, out.find("\n-----------") + 1);
}

}  // namespace vamscan_test
