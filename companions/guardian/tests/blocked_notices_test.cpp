// Which refused programs the resident program shows on the desktop, over a clock of the test's.
#include "companions/guardian/blocked_notices.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/blocked_notice.h"

namespace guardian {
namespace {

using namespace std::chrono_literals;

// Formats a refusal to run the given path, with detection Program.Threat, through the platform
// formatter that parse_blocked_notice reads.
std::string blocked(const std::string& path) {
    return platform::format_blocked_notice({path, "Program.Threat"});
}

class BlockedNoticesTest : public ::testing::Test {
protected:
    BlockedNotices notices_;
    // Far from the clock's zero point, so no time used in the tests falls before it.
    const BlockedNotices::Clock::time_point start_ = BlockedNotices::Clock::time_point{} + 1000h;
};

TEST_F(BlockedNoticesTest, OneNoticePerProgramAMinute) {
    // The notice names only the base name, while the log keeps the whole path.
    const auto first = notices_.take(blocked("/home/ann/bin/dropper"), start_);
    ASSERT_TRUE(first.notice);
    EXPECT_EQ(first.notice->text, "Varnolex blocked dropper from running");
    EXPECT_EQ(first.log, "real-time protection blocked /home/ann/bin/dropper: Program.Threat");

    // The same program started in a loop: logged every time, shown once a minute.
    const auto again = notices_.take(blocked("/home/ann/bin/dropper"), start_ + 59s);
    // At +59 s the path's entry is younger than kQuiet, so the repeat goes to the log only.
    EXPECT_FALSE(again.notice);
    EXPECT_EQ(again.log, first.log);
    EXPECT_TRUE(notices_.take(blocked("/home/ann/bin/other"), start_ + 59s).notice) << "another program";
    // At exactly +60 s the age equals kQuiet, and >= erases the entry, so the notice shows again.
    EXPECT_TRUE(notices_.take(blocked("/home/ann/bin/dropper"), start_ + 60s).notice);
}

// A file refused to open (a folder whose files are scanned when opened) says so, not "running".
TEST_F(BlockedNoticesTest, AFileRefusedToOpenIsToldAsSuch) {
    // Opening access adds "opening" to the log line and "from being opened" to the notice.
    const auto opened = notices_.take(platform::format_blocked_notice({"/home/ann/Downloads/invoice.pdf", "Doc.Threat",
                                                                       platform::BlockedAccess::Opening}),
                                      start_);
    ASSERT_TRUE(opened.notice);
    EXPECT_EQ(opened.notice->text, "Varnolex blocked invoice.pdf from being opened");
    EXPECT_EQ(opened.log, "real-time protection blocked opening /home/ann/Downloads/invoice.pdf: Doc.Threat");
}

TEST_F(BlockedNoticesTest, AFolderOfThreatsShowsOnlyAFewAMinute) {
    std::size_t shown = 0;
    // Fifty distinct paths within 50 ms: only the first kShownPerMinute, five, are shown.
    for (int i = 0; i < 50; ++i)
        shown +=
            notices_.take(blocked("/tmp/t" + std::to_string(i)), start_ + std::chrono::milliseconds(i)).notice ? 1 : 0;
    EXPECT_EQ(shown, BlockedNotices::kShownPerMinute);
    // At +61 s all five queued times are older than kQuiet and are dropped, so a new path shows.
    EXPECT_TRUE(notices_.take(blocked("/tmp/late"), start_ + 61s).notice);
}

TEST_F(BlockedNoticesTest, NamesAreShownEscapedAndOtherMessagesIgnored) {
    const auto odd = notices_.take(blocked("/tmp/a|b\nfake line"), start_);
    ASSERT_TRUE(odd.notice);
    // The newline in the base name is escaped to \x0A; the '|' is kept as it is.
    EXPECT_EQ(odd.notice->text, "Varnolex blocked a|b\\x0Afake line from running");
    // Each of these fails to parse, so take returns an empty Decision.
    for (const char* message : {"", "blocked|", "blocked|/no/detection", "verdict|/x\nY", "blocked|\nY",
                                "blocked-open|", "blocked-opened|/x\nY"}) {
        const auto decision = notices_.take(message, start_);
        EXPECT_FALSE(decision.notice) << message;
        EXPECT_EQ(decision.log, "") << message;
    }
}

}  // namespace
}  // namespace guardian
