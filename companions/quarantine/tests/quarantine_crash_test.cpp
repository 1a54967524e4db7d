// A move killed outright after each of its steps in turn. Whatever the step, the next call of
// the library must find the file either at its place, as it was and not listed, or listed once
// with its copy present; and the name must not stay blocked.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "companions/quarantine/index/quarantine_index.h"
#include "companions/quarantine/src/quarantine_store.h"
#include "companions/quarantine/src/step_hook.h"
#include "companions/quarantine/tests/quarantine_fixture.h"

namespace {

using namespace quarantine_test;

int kill_at_step = 0;
int steps_done = 0;

void kill_at_the_chosen_step() {
    if (++steps_done == kill_at_step) ::raise(SIGKILL);
}

// Runs the move in a child that dies at step `step`; true when it died there, false when the
// move finished first (there is no such step).
bool move_killed_at(const std::string& data_root, const std::string& path, int step) {
    const pid_t child = ::fork();
    if (child == 0) {
        kill_at_step = step;
        quarantine::set_step_hook(kill_at_the_chosen_step);
        try {
            quarantine::QuarantineStore(data_root).quarantine(path);
        } catch (...) {
            ::_exit(2);
        }
        ::_exit(0);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    if (WIFEXITED(status)) {
        EXPECT_EQ(WEXITSTATUS(status), 0) << "the move failed at step " << step;
        return false;
    }
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    return true;
}

std::set<std::string> copies_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename();
        if (name[0] != '.' && name.rfind("check_in.", 0) != 0) names.insert(name);
    }
    return names;
}

struct CrashRow {
    const char* name;
    bool other_file_system;  // the file is copied, not renamed
};
void PrintTo(const CrashRow& row, std::ostream* out) {
    *out << row.name;
}
const CrashRow kCrashRows[] = {{"renamed", false}, {"copied", true}};

class QuarantineCrash : public QuarantineAbi, public ::testing::WithParamInterface<CrashRow> {};

TEST_P(QuarantineCrash, EveryStepLeavesTheFileAtItsPlaceOrListedWithItsCopy) {
    std::string folder = files_;
    std::unique_ptr<TmpfsMount> tmpfs;
    if (GetParam().other_file_system) {
        folder = real_root_ + "/mnt";
        ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
        tmpfs = std::make_unique<TmpfsMount>(folder, "size=4m,mode=0755");
        if (!tmpfs->error().empty()) GTEST_SKIP() << "copying move not tested: " << tmpfs->error();
    }
    const std::string path = folder + "/victim.exe";
    int step = 1;
    for (;; ++step) {
        fs::remove_all(quarantine_);
        fs::remove_all(files_ + "/other.exe");
        const std::string content = "payload of step " + std::to_string(step);
        make_file(path, content, 0751);
        if (!move_killed_at(app_, path, step)) break;

        // The next call of the library, through its export, on another file.
        EXPECT_EQ(move(make_file(files_ + "/other.exe", "other")), copy_of("other.exe")) << "step " << step;

        const auto lines = quarantine::split_index_lines(index_bytes());
        const auto listed = std::count(lines.begin(), lines.end(), path);
        if (exists(path)) {
            EXPECT_EQ(listed, 0) << "step " << step << ": the file is back but still listed";
            EXPECT_EQ(read_file(path), content) << "step " << step;
            EXPECT_EQ(mode_of(path), 0751u) << "step " << step;
            EXPECT_EQ(copies_in(quarantine_), std::set<std::string>{"other.exe"}) << "step " << step;
            EXPECT_EQ(move(path), copy_of("victim.exe")) << "step " << step << ": the name stays blocked";
        } else {
            EXPECT_EQ(listed, 1) << "step " << step << ": the file is neither at its place nor listed";
            EXPECT_EQ(copies_in(quarantine_), (std::set<std::string>{"other.exe", "victim.exe"})) << "step " << step;
        }
        EXPECT_EQ(restore(copy_of("victim.exe"), path), "restored") << "step " << step;
        EXPECT_EQ(read_file(path), content) << "step " << step;
        EXPECT_EQ(mode_of(path), 0751u) << "step " << step;
        if (HasFailure()) break;
    }
    EXPECT_GT(step, 3) << "the move took fewer steps than it has";
}

INSTANTIATE_TEST_SUITE_P(Moves, QuarantineCrash, ::testing::ValuesIn(kCrashRows), test_support::RowName());

}  // namespace
