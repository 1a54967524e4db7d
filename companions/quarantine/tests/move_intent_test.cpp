// The record of an unfinished move: what is written reads back, and a record cut short by a
// crash while it was written reads as none (the move had not begun).
#include <gtest/gtest.h>

#include <string>

#include "companions/quarantine/src/move_intent.h"

namespace {

using quarantine::MoveIntent;

TEST(MoveIntent, ReadsBackWhatWasWritten) {
    const MoveIntent intent{"/home/u/a b/setup.exe", 2049, 1835021, 04755, 1000, 100, 3};
    const std::string text = quarantine::format_intent(intent);
    EXPECT_EQ(text, "path /home/u/a b/setup.exe\nfile 2049 1835021\nmode 4755\nowner 1000 100\nlines 3\n");
    const auto read = quarantine::parse_intent(text);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->path, intent.path);
    EXPECT_EQ(read->device, intent.device);
    EXPECT_EQ(read->inode, intent.inode);
    EXPECT_EQ(read->mode, intent.mode);
    EXPECT_EQ(read->uid, intent.uid);
    EXPECT_EQ(read->gid, intent.gid);
    EXPECT_EQ(read->lines_before, intent.lines_before);
}

TEST(MoveIntent, EveryCutOrDamagedTextReadsAsNone) {
    const std::string whole = "path /a\nfile 1 2\nmode 644\nowner 0 0\nlines 0\n";
    for (std::size_t size = 0; size < whole.size(); ++size)
        EXPECT_FALSE(quarantine::parse_intent(whole.substr(0, size))) << "cut at " << size;
    for (const char* damaged :
         {"path a\nfile 1 2\nmode 644\nowner 0 0\nlines 0\n", "path /a\nfile 1\nmode 644\nowner 0 0\nlines 0\n",
          "path /a\nfile 1 2\nmode 9\nowner 0 0\nlines 0\n", "path /a\nfile 1 2\nmode 17777\nowner 0 0\nlines 0\n",
          "path /a\nfile 1 2\nmode 644\nowner 0\nlines 0\n", "path /a\nfile 1 2\nmode 644\nowner 0 0\nlines -1\n",
          "path /a\nfile 1 2\nmode 644\nowner 0 0\nlines 0\nx\n"})
        EXPECT_FALSE(quarantine::parse_intent(damaged)) << damaged;
}

}  // namespace
