// vamscan's actions while another account swaps the scanned folder for a link: run as root over
// folders others may change, an action must reach the file it scanned or nothing, never a file
// of the same name that the link leads to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "platform/unique_fd.h"
#include "tools/vamscan/tests/vamscan_fixture.h"

namespace {

using test_support::read_file;
using test_support::write_file;
using vamscan_test::VamscanInApp;

constexpr int kSwaps = 2000;
constexpr const char* kGuardedContent = "a file of the same name that nobody asked to touch";

struct RaceCase {
    const char* name;
    std::vector<std::string> action;  // vamscan's arguments for it; MOVED stands for the move's folder
    bool scheduled = false;           // the action of the scheduled scan of vam.ini instead
};

void PrintTo(const RaceCase& race, std::ostream* out) {
    *out << race.name << (race.scheduled ? " by the scheduled scan" : "");
}

class VamscanRace : public VamscanInApp, public ::testing::WithParamInterface<RaceCase> {};

// tree/box holds a threat; tree/decoy is a link to guarded/, which holds a file of the same name.
// The swapper exchanges the two names over and over, so that tree/box is now the folder, now the
// link, while vamscan scans tree/ and acts on what it found.
TEST_P(VamscanRace, ActionsNeverReachTheFileALinkSwappedInLeadsTo) {
    ASSERT_EQ(::mkdir(tree("box").c_str(), 0777), 0);
    ASSERT_EQ(::mkdir(dir_.file("guarded").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir_.file("moved").c_str(), 0755), 0);
    write_file(dir_.file("guarded/evil.exe"), kGuardedContent);
    ASSERT_EQ(::symlink(dir_.file("guarded").c_str(), tree("decoy").c_str()), 0);
    const platform::UniqueFd box(::open(tree("box").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(box);

    std::atomic<bool> done{false};
    std::jthread swapper([&] {
        const int tree_fd = ::open(tree("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int swap = 0; swap < kSwaps; ++swap) {
            ::renameat2(tree_fd, "box", tree_fd, "decoy", RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        ::close(tree_fd);
        done = true;
    });

    std::vector<std::string> args{"-r"};
    for (const auto& arg : GetParam().action) args.push_back(arg == "MOVED" ? dir_.file("moved") : arg);
    args.push_back(tree(""));
    if (GetParam().scheduled) {
        write_file(app_ + "/vam.ini", "[Settings]\r\nScheduleFolders=" + tree("") +
                                          "\r\nScheduleDays=Mon,Tue,Wed,Thu,Fri,Sat,Sun\r\nScheduleTime=00:00\r\n"
                                          "ScheduleAction=Quarantine\r\n");
        args = {"--scheduled"};
    }
    int handled = 0;
    for (int run = 0; run < 500 && !done; ++run) {
        // The threat is put back into the real folder, wherever its name is now.
        const platform::UniqueFd threat(
            ::openat(box.get(), "evil.exe", O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        ASSERT_TRUE(threat);
        ::unlink((app_ + "/scheduled-scan.stamp").c_str());  // due again
        const auto result = vamscan(args);
        ASSERT_NE(result.exit_code, -1) << result.err;
        handled += result.out.find("evil.exe: " + std::string(GetParam().name)) != std::string::npos;
        ASSERT_EQ(read_file(dir_.file("guarded/evil.exe")), kGuardedContent) << "run " << run << "\n" << result.out;
    }
    swapper.join();
    struct stat st {};
    ASSERT_EQ(::lstat(dir_.file("guarded/evil.exe").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
    EXPECT_GT(handled, 0) << "the threat itself was never handled";
}

INSTANTIATE_TEST_SUITE_P(Actions, VamscanRace,
                         ::testing::Values(RaceCase{"Removed", {"--remove"}}, RaceCase{"Moved", {"--move", "MOVED"}},
                                           RaceCase{"Quarantined", {"--quarantine"}},
                                           RaceCase{"Quarantined", {}, true}),
                         [](const auto& test_param) {
                             return std::string(test_param.param.scheduled ? "Scheduled" : "") + test_param.param.name;
                         });

}  // namespace
