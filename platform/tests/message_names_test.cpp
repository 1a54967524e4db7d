// Where the links live.
#include <gtest/gtest.h>

#include <string>

#include "platform/message_socket.h"

namespace {

using namespace std::string_literals;

TEST(MessageSocketNames, AreAbstractAndFollowTheAddressScheme) {
    // The leading "\0" places each name in the Linux abstract socket namespace, so nothing is
    // created in the file system. The verdict name ends in its numeric argument, 0 included.
    EXPECT_EQ(platform::request_socket_name(), "\0varnolex/vavvsep02"s);
    EXPECT_EQ(platform::verdict_socket_name(1000), "\0varnolex/vavvsep01/1000"s);
    EXPECT_EQ(platform::verdict_socket_name(0), "\0varnolex/vavvsep01/0"s);
    EXPECT_EQ(platform::settings_socket_name(), "\0varnolex/vamsettings"s);
}

TEST(MessageSocketNames, AnotherInstanceNeverMeetsTheProductsSockets) {
    // A prefix argument replaces the first name component, which keeps test sockets apart from the
    // default ones.
    EXPECT_EQ(platform::request_socket_name("trial"), "\0trial/vavvsep02"s);
    EXPECT_EQ(platform::verdict_socket_name(1000, "trial"), "\0trial/vavvsep01/1000"s);
    EXPECT_EQ(platform::settings_socket_name("trial"), "\0trial/vamsettings"s);
}

}  // namespace
