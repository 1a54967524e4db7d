// The descriptor owner: every descriptor it is given is closed exactly once, and none it has
// given up.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <utility>

#include "platform/unique_fd.h"

namespace {

using platform::UniqueFd;

bool is_open(int fd) {
    // F_GETFD returns -1 for a descriptor that is not open, so this tells open from closed without
    // changing anything.
    return ::fcntl(fd, F_GETFD) != -1;
}

int open_null() {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    // EXPECT rather than ASSERT, since gtest's ASSERT macros can only be used in functions
    // returning void.
    EXPECT_GE(fd, 0);
    return fd;
}

TEST(UniqueFd, ClosesWhatItHoldsWhenDestroyed) {
    const int fd = open_null();
    {
        const UniqueFd owner(fd);
        EXPECT_TRUE(owner);
        EXPECT_EQ(owner.get(), fd);
    }
    EXPECT_FALSE(is_open(fd));
    EXPECT_FALSE(UniqueFd());
    // A default owner and an owner given -1 both hold nothing and test false.
    EXPECT_FALSE(UniqueFd(-1));
}

TEST(UniqueFd, MovingHandsOverWithoutClosing) {
    const int fd = open_null();
    UniqueFd first(fd);
    UniqueFd second(std::move(first));
    EXPECT_FALSE(first);  // NOLINT(bugprone-use-after-move): checks the moved-from state
    EXPECT_EQ(second.get(), fd);
    EXPECT_TRUE(is_open(fd));

    const int other = open_null();
    UniqueFd third(other);
    third = std::move(second);
    EXPECT_FALSE(is_open(other)) << "the descriptor it held before";
    EXPECT_EQ(third.get(), fd);
    EXPECT_TRUE(is_open(fd));

    UniqueFd& same = third;
    third = std::move(same);
    EXPECT_EQ(third.get(), fd) << "moving onto itself keeps the descriptor";
    EXPECT_TRUE(is_open(fd));
}

TEST(UniqueFd, ReleaseGivesUpAndResetReplaces) {
    const int fd = open_null();
    UniqueFd owner(fd);
    // release hands fd back without closing it, so the caller owns it again.
    EXPECT_EQ(owner.release(), fd);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(is_open(fd));

    const int other = open_null();
    // reset(fd) takes back the released descriptor; the next reset must close it before holding
    // other.
    owner.reset(fd);
    owner.reset(other);
    EXPECT_FALSE(is_open(fd));
    EXPECT_EQ(owner.get(), other);
    // reset with no argument closes the held descriptor and leaves the owner empty.
    owner.reset();
    EXPECT_FALSE(is_open(other));
    EXPECT_FALSE(owner);
}

}  // namespace
