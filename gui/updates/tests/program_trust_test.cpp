// Which programs the update run may start: walked from the file up to "/", owner and write bits.
#include "gui/updates/program_trust.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "test_support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct TrustCase {
    const char* name;
    // Arranges `top/tools/program` (made 0755 in 0755 folders) and returns what to check.
    std::function<std::string(const std::string& top)> arrange;
    bool needs_root;
    const char* refusal_part;  // empty: may be started
};

const TrustCase kCases[] = {
    {"own_file_in_own_folders", [](const std::string& top) { return top + "/tools/program"; }, false, ""},
    // The group of the account "nobody", which that account is in.
    {"a_file_a_shared_group_may_write",
     [](const std::string& top) {
         ::chmod((top + "/tools/program").c_str(), 0775);
         [[maybe_unused]] const int changed = ::chown((top + "/tools/program").c_str(), static_cast<uid_t>(-1), 65534);
         return top + "/tools/program";
     },
     true, "program\" may be written by its group"},
    {"a_file_everyone_may_write",
     [](const std::string& top) {
         ::chmod((top + "/tools/program").c_str(), 0757);
         return top + "/tools/program";
     },
     false, "program\" may be written by every account"},
    {"a_folder_a_shared_group_may_write",
     [](const std::string& top) {
         ::chmod((top + "/tools").c_str(), 0775);
         [[maybe_unused]] const int changed = ::chown((top + "/tools").c_str(), static_cast<uid_t>(-1), 65534);
         return top + "/tools/program";
     },
     true, "tools\" may be written by its group"},
    {"a_folder_two_above_everyone_may_write",
     [](const std::string& top) {
         ::chmod(top.c_str(), 0777);
         return top + "/tools/program";
     },
     false, "\" may be written by every account"},
    {"a_sticky_folder_everyone_may_write_above_the_callers",
     [](const std::string& top) {
         ::chmod(top.c_str(), 01777);
         return top + "/tools/program";
     },
     false, ""},
    {"a_sticky_folder_holding_another_accounts_folder",
     [](const std::string& top) {
         ::chmod(top.c_str(), 01777);
         ::chown((top + "/tools").c_str(), 65534, 65534);
         return top + "/tools/program";
     },
     true, "tools\" belongs to account 65534"},
    {"a_file_of_another_account",
     [](const std::string& top) {
         ::chown((top + "/tools/program").c_str(), 65534, 65534);
         return top + "/tools/program";
     },
     true, "program\" belongs to account 65534"},
    {"a_link_to_a_program_in_open_folders_from_closed_ones",
     [](const std::string& top) {
         fs::create_directory(top + "/open");
         ::chmod((top + "/open").c_str(), 0777);
         fs::copy_file(top + "/tools/program", top + "/open/program");
         fs::create_symlink(top + "/open/program", top + "/tools/link");
         return top + "/tools/link";
     },
     false, "open\" may be written by every account"},
    {"a_link_in_closed_folders_to_a_program_in_closed_ones",
     [](const std::string& top) {
         fs::create_directory(top + "/links");
         fs::create_symlink(top + "/tools/program", top + "/links/program");
         return top + "/links/program";
     },
     false, ""},
    // The installed data root's case: a link to a root-owned program, in a folder others may
    // write, so they may put another link in its place.
    {"a_link_in_an_open_folder_to_a_program_in_closed_ones",
     [](const std::string& top) {
         fs::create_directory(top + "/open");
         ::chmod((top + "/open").c_str(), 0777);
         fs::create_symlink(top + "/tools/program", top + "/open/program");
         return top + "/open/program";
     },
     false, "open\" may be written by every account"},
    {"a_folder", [](const std::string& top) { return top + "/tools"; }, false, "is not a regular file"},
    {"nothing_there", [](const std::string& top) { return top + "/tools/missing"; }, false, "missing\": "},
};

class ProgramTrust : public ::testing::TestWithParam<TrustCase> {};

TEST_P(ProgramTrust, RefusesWhatAnotherAccountCouldChange) {
    const TrustCase& row = GetParam();
    if (row.needs_root && ::geteuid() != 0) GTEST_SKIP() << "only root gives a file away";
    test_support::TempDir dir;
    const std::string top = dir.file("top");
    fs::create_directories(top + "/tools");
    ::chmod(top.c_str(), 0755);
    ::chmod((top + "/tools").c_str(), 0755);
    test_support::write_file(top + "/tools/program", "#!/bin/sh\n");
    ::chmod((top + "/tools/program").c_str(), 0755);
    const std::string program = row.arrange(top);
    const auto trust = updates::program_trust(program);
    if (*row.refusal_part == '\0') {
        EXPECT_EQ(trust.refusal, "");
        EXPECT_EQ(trust.path, program);
    } else {
        EXPECT_NE(trust.refusal.find(row.refusal_part), std::string::npos) << trust.refusal;
    }
    ::chmod(top.c_str(), 0755);
}

INSTANTIATE_TEST_SUITE_P(Cases, ProgramTrust, ::testing::ValuesIn(kCases), test_support::RowName());

}  // namespace
