// Carrying out remedies on real files and processes in scratch folders: only the listed places
// are touched, and no symbolic link is ever followed.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "companions/cleaner/src/listed_file.h"
#include "companions/cleaner/src/remedy_runner.h"
#include "test_support/test_support.h"

namespace {

using cleaner::RemoveOutcome;
using cleaner::StepKind;
using test_support::read_file;
using test_support::write_file;
using Report = std::vector<std::string>;

// lstat, so a dangling or live link counts as present and is never followed.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// A scratch folder by its real path, as /proc and realpath() report it.
class Scratch : public ::testing::Test {
protected:
    // Falls back to the given path when realpath fails.
    std::string real(const std::string& path) const {
        char buffer[PATH_MAX];
        return ::realpath(path.c_str(), buffer) ? buffer : path;
    }
    std::string make_dirs(const std::string& relative) const {
        std::filesystem::create_directories(root_ + "/" + relative);
        return root_ + "/" + relative;
    }
    std::string make_file(const std::string& relative, std::string_view content = "x") const {
        auto path = root_ + "/" + relative;
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        write_file(path, content);
        return path;
    }

    test_support::TempDir dir_;
    // Built after dir_ because it is declared after it. The real path is used because carry_out
    // reports and /proc shows resolved paths.
    const std::string root_ = real(dir_.path());
};

// setup builds one case under the scratch root; listed is then removed, and outcome is what
// remove_listed_file must return.
struct RemoveRow {
    const char* name;
    void (*setup)(const std::string& root);
    const char* listed;  // relative to the scratch folder
    RemoveOutcome outcome;
};
void PrintTo(const RemoveRow& row, std::ostream* out) {
    *out << row.name;
}

// "keep" is the content the kept-files check expects to find unchanged.
void make(const std::string& path, std::string_view content = "keep") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    write_file(path, content);
}

const RemoveRow kRemoveRows[] = {
    {"regular_file", [](const std::string& r) { make(r + "/a/drop.bin"); }, "a/drop.bin", RemoveOutcome::Removed},
    {"missing_file", [](const std::string& r) { make(r + "/a/other"); }, "a/drop.bin", RemoveOutcome::Absent},
    {"missing_folder", [](const std::string&) {}, "a/b/drop.bin", RemoveOutcome::Absent},
    {"file_in_place_of_folder", [](const std::string& r) { make(r + "/a"); }, "a/drop.bin", RemoveOutcome::Absent},
    {"final_symlink",
     [](const std::string& r) {
         // precious is the link's target; only the link's own name is listed.
         make(r + "/precious");
         std::filesystem::create_directories(r + "/a");
         ::symlink((r + "/precious").c_str(), (r + "/a/drop.bin").c_str());
     },
     "a/drop.bin", RemoveOutcome::SymlinkOnTheWay},
    {"parent_symlink",
     [](const std::string& r) {
         // The listed file exists, but the folder a on the way to it is a link.
         make(r + "/elsewhere/drop.bin");
         ::symlink((r + "/elsewhere").c_str(), (r + "/a").c_str());
     },
     "a/drop.bin", RemoveOutcome::SymlinkOnTheWay},
    {"grandparent_symlink",
     [](const std::string& r) {
         // A relative link target, resolved against the folder holding the link, is
         // root/elsewhere; detection must not rely on absolute targets.
         make(r + "/elsewhere/b/drop.bin");
         ::symlink("elsewhere", (r + "/a").c_str());
     },
     "a/b/drop.bin", RemoveOutcome::SymlinkOnTheWay},
    {"folder", [](const std::string& r) { make(r + "/a/drop.bin/inside"); }, "a/drop.bin",
     RemoveOutcome::NotRegularFile},
    {"fifo",
     [](const std::string& r) {
         // A FIFO at the listed name is not a regular file, so it must not be removed.
         std::filesystem::create_directories(r + "/a");
         ::mkfifo((r + "/a/drop.bin").c_str(), 0600);
     },
     "a/drop.bin", RemoveOutcome::NotRegularFile},
};

class RemoveListedFile : public Scratch, public ::testing::WithParamInterface<RemoveRow> {};

TEST_P(RemoveListedFile, RemovesOnlyARegularFileReachedWithoutLinks) {
    GetParam().setup(root_);
    // result.error is printed as an errno only to explain a mismatch.
    const auto result = cleaner::remove_listed_file(root_ + "/" + GetParam().listed);
    EXPECT_EQ(result.outcome, GetParam().outcome) << "errno " << result.error;
    if (GetParam().outcome == RemoveOutcome::Removed) {
        EXPECT_FALSE(exists(root_ + "/" + GetParam().listed));
    }
    // What a link pointed at is never touched.
    for (const char* kept : {"/precious", "/elsewhere/drop.bin", "/elsewhere/b/drop.bin", "/a/other"}) {
        if (exists(root_ + kept)) {
            EXPECT_EQ(read_file(root_ + kept), "keep") << kept;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveListedFile, ::testing::ValuesIn(kRemoveRows), test_support::RowName());

TEST(ExpandListedPath, ReplacesALeadingTildeOnly) {
    // Only a leading "~" is replaced: "~/.cache/x" with home "/home/u" gives "/home/u/.cache/x". A
    // full path passes through even when the home is empty.
    EXPECT_EQ(cleaner::expand_listed_path("~/.cache/x", "/home/u"), "/home/u/.cache/x");
    EXPECT_EQ(cleaner::expand_listed_path("/opt/x", "/home/u"), "/opt/x");
    EXPECT_EQ(cleaner::expand_listed_path("/opt/x", ""), "/opt/x");
    EXPECT_EQ(cleaner::expand_listed_path("~/.cache/x", ""), "");
    // A "~" path gives "" when the home is empty, contains "..", or is "/" alone.
    EXPECT_EQ(cleaner::expand_listed_path("~/.cache/x", "/home/u/../v"), "") << "a home that is no plain path";
    EXPECT_EQ(cleaner::expand_listed_path("~/.cache/x", "/"), "");
}

class CarryOut : public Scratch {
protected:
    cleaner::CleanContext context() const {
        // Both autostart folders lie inside the scratch root, so the machine-wide folder is never
        // touched.
        return {root_ + "/home", {root_ + "/home/.config/autostart", root_ + "/etc/xdg/autostart"}};
    }
};

TEST_F(CarryOut, RemovesTheListedEntriesAndFilesAndNothingBesideThem) {
    const auto user_entry = make_file("home/.config/autostart/dropper.desktop");
    const auto system_entry = make_file("etc/xdg/autostart/dropper.desktop");
    const auto dropped = make_file("home/.cache/dropper.log");
    const auto neighbours = {make_file("home/.config/autostart/mine.desktop"), make_file("home/.cache/mine.log"),
                             make_file("home/dropper.desktop")};
    const cleaner::Remedy remedy{{{StepKind::Autostart, "dropper.desktop"},
                                  {StepKind::File, "~/.cache/dropper.log"},
                                  {StepKind::File, "~/.cache/never-dropped.log"}}};

    // Report order: the entry in each autostart folder, in context order, then the file steps in
    // listed order. A listed file that is missing yields "not found", not an error.
    EXPECT_EQ(cleaner::carry_out(remedy, context()),
              (Report{"removed " + user_entry, "removed " + system_entry, "removed " + dropped,
                      "not found " + root_ + "/home/.cache/never-dropped.log"}));
    for (const auto& path : {user_entry, system_entry, dropped}) EXPECT_FALSE(exists(path)) << path;
    // Neither a same-named file outside the autostart folders nor other entries inside them are
    // touched.
    for (const auto& path : neighbours) EXPECT_TRUE(exists(path)) << path;
}

TEST_F(CarryOut, AutostartFolderThatIsASymlinkIsRefused) {
    const auto target = make_file("elsewhere/dropper.desktop");
    make_dirs("home/.config");
    ASSERT_EQ(::symlink((root_ + "/elsewhere").c_str(), (root_ + "/home/.config/autostart").c_str()), 0);
    const cleaner::Remedy remedy{{{StepKind::Autostart, "dropper.desktop"}}};
    // Only report[0] is checked, because the second folder adds its own item.
    const auto report = cleaner::carry_out(remedy, context());
    ASSERT_FALSE(report.empty());
    EXPECT_EQ(report[0], "refused " + root_ + "/home/.config/autostart/dropper.desktop: a symbolic link on the way");
    EXPECT_TRUE(exists(target));
}

TEST_F(CarryOut, UnknownHomeRefusesTildeStepsButDoesTheRest) {
    const auto absolute = make_file("var/drop.bin");
    const cleaner::Remedy remedy{
        {{StepKind::File, "~/.cache/x"}, {StepKind::Autostart, "x.desktop"}, {StepKind::File, absolute}}};
    // An empty context has no home and no autostart folders. The "~" file step and the autostart
    // step are refused with a reason, and the full-path step after them is still carried out.
    EXPECT_EQ(cleaner::carry_out(remedy, cleaner::CleanContext{}),
              (Report{"refused ~/.cache/x: the caller's home is unknown",
                      "refused autostart entry x.desktop: the caller's home is unknown", "removed " + absolute}));
    EXPECT_FALSE(exists(absolute));
}

// A stand-in for a threat's process: a copy of sleep(1) at a listed path.
pid_t start_sleeper(const std::string& program) {
    // The child execs the program with argument 60. If exec fails, _exit(127) leaves without
    // running the parent's exit handlers or test state.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(program.c_str(), program.c_str(), "60", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    return pid;
}

// Waits until the exec has happened, so /proc shows the listed executable.
bool wait_for_exe(pid_t pid, const std::string& program) {
    // Polls about 2 seconds at 1 ms steps. Until the exec, /proc shows the forked test binary.
    for (int i = 0; i < 2000; ++i) {
        char target[PATH_MAX];
        const auto link = "/proc/" + std::to_string(pid) + "/exe";
        // readlink writes no terminator, so the string is built from its returned length n.
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == program) return true;
        ::usleep(1000);
    }
    return false;
}

int reap(pid_t pid) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Returns the signal that ended the child, or -1 if it exited normally; the tests compare the
    // result with SIGKILL.
    return WIFSIGNALED(status) ? WTERMSIG(status) : -1;
}

TEST_F(CarryOut, EndsProcessesOfTheListedExecutableFirstAndOnlyThose) {
    // The process step "~/.cache/dropper" expands to this path under the context's home.
    const auto program = make_dirs("home/.cache") + "/dropper";
    std::filesystem::copy_file("/bin/sleep", program);
    const auto unlisted = root_ + "/home/.cache/dropper-other";
    // A copy of the same program whose name shares the "dropper" prefix; it must stay running.
    std::filesystem::copy_file("/bin/sleep", unlisted);
    const auto dropped = make_file("home/.cache/dropper.log");
    const pid_t a = start_sleeper(program), b = start_sleeper(program), other = start_sleeper(unlisted);
    ASSERT_TRUE(wait_for_exe(a, program) && wait_for_exe(b, program) && wait_for_exe(other, unlisted));

    const cleaner::Remedy remedy{{{StepKind::File, "~/.cache/dropper.log"}, {StepKind::Process, "~/.cache/dropper"}}};
    // The process step is listed after the file step, yet its item comes first, and both listed
    // processes are counted in one item.
    EXPECT_EQ(cleaner::carry_out(remedy, context()),
              (Report{"ended 2 processes running " + program, "removed " + dropped}));
    EXPECT_EQ(reap(a), SIGKILL);
    EXPECT_EQ(reap(b), SIGKILL);
    // WNOHANG returning 0 means the child has not changed state, so it is still running. It is
    // then killed and reaped so it does not outlive the test.
    EXPECT_EQ(::waitpid(other, nullptr, WNOHANG), 0) << "a process of another executable was ended";
    ::kill(other, SIGKILL);
    reap(other);

    // The second run finds no process left and the file already gone.
    EXPECT_EQ(cleaner::carry_out(remedy, context()), (Report{"no process running " + program, "not found " + dropped}));
}

// A threat may delete or replace its file once it runs; the kernel then shows its executable as
// "PATH (deleted)". It still runs what was the listed file, while a live file whose name merely
// ends in " (deleted)", or another deleted file, is not the listed one.
enum class AfterStart { Nothing, Delete, Replace, DeleteOneOfTwoLinks };
// ended is whether the process step must end the sleeper started from runs.
struct DeletedExecutableRow {
    const char* name;
    const char* runs;  // file name in the listed folder
    AfterStart after;
    bool ended;
};
void PrintTo(const DeletedExecutableRow& row, std::ostream* out) {
    *out << row.name;
}
// live_file_named_as_deleted shows /proc exactly the text a deleted "dropper" would show, yet it
// must not be ended. deleted_file_named_as_deleted shows "dropper (deleted) (deleted)".
const DeletedExecutableRow kDeletedExecutableRows[] = {
    {"deleted_after_start", "dropper", AfterStart::Delete, true},
    {"replaced_after_start", "dropper", AfterStart::Replace, true},
    {"deleted_with_a_link_elsewhere", "dropper", AfterStart::DeleteOneOfTwoLinks, true},
    {"live_file_named_as_deleted", "dropper (deleted)", AfterStart::Nothing, false},
    {"other_deleted_file", "dropper-old", AfterStart::Delete, false},
    {"deleted_file_named_as_deleted", "dropper (deleted)", AfterStart::Delete, false},
};

class DeletedExecutable : public CarryOut, public ::testing::WithParamInterface<DeletedExecutableRow> {};

TEST_P(DeletedExecutable, EndsWhatRanTheListedFileOnly) {
    const auto folder = make_dirs("home/.cache");
    const auto running = folder + "/" + GetParam().runs;
    std::filesystem::copy_file("/bin/sleep", running);
    const pid_t pid = start_sleeper(running);
    // Waited for before any unlink, because afterwards /proc adds " (deleted)" and the exact
    // comparison would never match.
    ASSERT_TRUE(wait_for_exe(pid, running));
    if (GetParam().after == AfterStart::DeleteOneOfTwoLinks) {
        // The hard link is made after the start, so the running file keeps a second name once the
        // listed name is unlinked.
        ASSERT_EQ(::link(running.c_str(), (running + ".link").c_str()), 0);
    }
    if (GetParam().after != AfterStart::Nothing) {
        ASSERT_EQ(::unlink(running.c_str()), 0);
    }
    // Replace puts a different file at the listed name, so the path exists but is not the file
    // that is running.
    if (GetParam().after == AfterStart::Replace) write_file(running, "a new file in its place");

    const auto listed = folder + "/dropper";
    const cleaner::Remedy remedy{{{StepKind::Process, "~/.cache/dropper"}}};
    EXPECT_EQ(cleaner::carry_out(remedy, context()),
              (Report{(GetParam().ended ? "ended 1 process running " : "no process running ") + listed}));
    // When the process should have been ended and nothing failed, it must have died by SIGKILL; in
    // every other case it is killed and reaped here so no child is left behind.
    if (GetParam().ended && !HasFailure()) {
        EXPECT_EQ(reap(pid), SIGKILL);
        return;
    }
    if (!GetParam().ended) {
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "a process of another executable was ended";
    }
    ::kill(pid, SIGKILL);
    reap(pid);
}

INSTANTIATE_TEST_SUITE_P(Cases, DeletedExecutable, ::testing::ValuesIn(kDeletedExecutableRows),
                         test_support::RowName());

// Without rights to another user's process the caller cannot read its executable, only its
// command line: one whose program name is the listed path is reported as not ended, one of
// another program is not mentioned.
TEST_F(CarryOut, ProcessesTheCallerMayNotSignalAreReportedAndLeftRunning) {
    if (!test_support::is_root())
        GTEST_SKIP() << "needs root: the process must belong to another user than the cleaner";
    // Opens the scratch folder to other users, so the unprivileged caller can reach paths under
    // it.
    ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
    const auto program = make_dirs("bin") + "/dropper";
    const auto unlisted = root_ + "/bin/dropper-other";
    std::filesystem::copy_file("/bin/sleep", program);
    std::filesystem::copy_file("/bin/sleep", unlisted);
    const pid_t roots = start_sleeper(program), other = start_sleeper(unlisted);
    ASSERT_TRUE(wait_for_exe(roots, program) && wait_for_exe(other, unlisted));

    const cleaner::Remedy remedy{{{StepKind::Process, program}}};
    // Only the listed program's process is reported, with the signal error text; the unlisted one
    // is not mentioned.
    const Report expected{"could not end process " + std::to_string(roots) + " running " + program +
                          ": Operation not permitted"};
    const int code = test_support::run_as_unprivileged([&] {
        const auto report = cleaner::carry_out(remedy, cleaner::CleanContext{});
        // The exit code carries the result out: 0 for an exact match, otherwise each item is
        // printed to stderr and 1 is returned.
        if (report == expected) return 0;
        for (const auto& item : report) std::fprintf(stderr, "report: %s\n", item.c_str());
        return 1;
    });
    EXPECT_EQ(code, 0);
    for (const pid_t pid : {roots, other}) {
        // Both processes must still be running after the unprivileged attempt, and both are then
        // killed and reaped.
        EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), 0) << "nobody ended a process of root's";
        ::kill(pid, SIGKILL);
        reap(pid);
    }
}

}  // namespace
