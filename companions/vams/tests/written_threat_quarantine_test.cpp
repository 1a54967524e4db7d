// Quarantining a threat found in a written file: only the very file that was scanned moves,
// whatever happens to the folders of its path between the scan and the move.
#include "companions/vams/realtime/written_threat_quarantine.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "platform/unique_fd.h"
#include "test_support/test_support.h"

namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

constexpr const char* kGuardedContent = "another folder's file of the same name";

class WrittenThreatQuarantine : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(::mkdir(dir_.file("data").c_str(), 0755), 0);
        ASSERT_EQ(::mkdir(dir_.file("watched").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(dir_.file("watched/drop").c_str(), 0777), 0);
        ASSERT_EQ(::mkdir(dir_.file("watched/other").c_str(), 0755), 0);
        write_file(dir_.file("watched/other/threat.exe"), kGuardedContent);
    }

    // The finding for watched/drop/threat.exe, written anew.
    vams::RealtimeFinding write_threat() const {
        write_file(dir_.file("watched/drop/threat.exe"), "abc");
        struct stat st {};
        EXPECT_EQ(::stat(dir_.file("watched/drop/threat.exe").c_str(), &st), 0);
        vams::RealtimeFinding finding;
        finding.path = dir_.file("watched/drop/threat.exe");
        finding.detection = "Content.Threat";
        finding.device = st.st_dev;
        finding.inode = st.st_ino;
        return finding;
    }

    // The other folder's file is still in one of the two folders, whichever name each has now.
    bool guarded_file_stayed() const {
        for (const char* file : {"watched/drop/threat.exe", "watched/other/threat.exe"}) {
            if (read_file(dir_.file(file)) == kGuardedContent) return true;
        }
        return false;
    }

    std::size_t copies() const {
        std::size_t count = 0;
        for (const auto& entry : std::filesystem::directory_iterator(dir_.file("data/Quarantine")))
            count += entry.path().filename().string().starts_with("threat.exe");
        return count;
    }

    TempDir dir_;
};

TEST_F(WrittenThreatQuarantine, MovesTheScannedFileAndRecordsItsPath) {
    const auto outcome = vams::quarantine_written_threat(dir_.file("data"), write_threat());
    EXPECT_EQ(outcome, "quarantined as " + dir_.file("data/Quarantine/threat.exe"));
    EXPECT_FALSE(std::filesystem::exists(dir_.file("watched/drop/threat.exe")));
    EXPECT_EQ(read_file(dir_.file("data/Quarantine/check_in.txt")), dir_.file("watched/drop/threat.exe") + "\r\n");
}

TEST_F(WrittenThreatQuarantine, AFileNoLongerTheScannedOneStays) {
    struct Case {
        const char* name;
        void (*change)(const TempDir& dir);
    };
    const Case cases[] = {
        {"replaced by another file",
         [](const TempDir& dir) {
             // The scanned file kept under another name, so that its inode is not reused.
             ::rename(dir.file("watched/drop/threat.exe").c_str(), dir.file("watched/drop/scanned").c_str());
             write_file(dir.file("watched/drop/threat.exe"), "abc");
         }},
        {"folder exchanged with another",
         [](const TempDir& dir) {
             ::renameat2(AT_FDCWD, dir.file("watched/drop").c_str(), AT_FDCWD, dir.file("watched/other").c_str(),
                         RENAME_EXCHANGE);
         }},
        {"folder replaced by a link",
         [](const TempDir& dir) {
             ::rename(dir.file("watched/drop").c_str(), dir.file("watched/drop.old").c_str());
             ::symlink(dir.file("watched/other").c_str(), dir.file("watched/drop").c_str());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto finding = write_threat();
        c.change(dir_);
        const auto outcome = vams::quarantine_written_threat(dir_.file("data"), finding);
        EXPECT_TRUE(outcome.starts_with("not quarantined: ")) << outcome;
        EXPECT_TRUE(guarded_file_stayed());
        // Back to the starting layout for the next case.
        std::filesystem::remove_all(dir_.file("watched"));
        std::filesystem::remove_all(dir_.file("data"));
        SetUp();
    }
}

// Another account exchanges the folder holding the threat with one holding a file of the same
// name, over and over, while written threats are quarantined.
TEST_F(WrittenThreatQuarantine, AFolderExchangeRaceNeverMovesTheOtherFile) {
    constexpr int kSwaps = 2000;
    std::atomic<bool> done{false};
    const platform::UniqueFd drop(::open(dir_.file("watched/drop").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_TRUE(drop);
    std::jthread swapper([&] {
        const std::string a = dir_.file("watched/drop"), b = dir_.file("watched/other");
        for (int swap = 0; swap < kSwaps; ++swap) {
            ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        done = true;
    });
    int quarantined = 0;
    for (int round = 0; !done && round < 20000; ++round) {
        // Written into the real folder, wherever its name is now; the finding names the path
        // the scan read, as the server's does.
        write_file("/proc/self/fd/" + std::to_string(drop.get()) + "/threat.exe", "abc");
        struct stat st {};
        ASSERT_EQ(::fstatat(drop.get(), "threat.exe", &st, 0), 0);
        vams::RealtimeFinding finding;
        finding.path = dir_.file("watched/drop/threat.exe");
        finding.device = st.st_dev;
        finding.inode = st.st_ino;
        quarantined += vams::quarantine_written_threat(dir_.file("data"), finding).starts_with("quarantined");
    }
    swapper.join();
    EXPECT_TRUE(guarded_file_stayed()) << "the other folder's file was moved";
    EXPECT_EQ(copies(), static_cast<std::size_t>(quarantined));
}

}  // namespace
