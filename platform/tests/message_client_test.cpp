// MessageClient: behaviour without a connection, losing the server, the write throttle, and
// calls made from its own callback.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_server.h"
#include "platform/tests/message_test_support.h"

namespace {

using message_test::eventually;
using message_test::Gate;
using message_test::GateOpener;
using message_test::Inbox;
using platform::MessageClient;
using platform::MessageServer;
using platform::ServerConnection;
using Texts = std::vector<std::string>;
using Connection = std::shared_ptr<ServerConnection>;

// Nothing here waits: without a connection every call answers at once.
void expect_unconnected(MessageClient& client) {
    EXPECT_FALSE(client.is_connected());
    EXPECT_FALSE(client.write("x"));
    EXPECT_FALSE(client.try_write("x"));
    EXPECT_FALSE(client.drain());
    EXPECT_FALSE(client.server_credentials().has_value());
}

TEST(MessageClientConnection, WithoutAConnectionEveryCallFailsAtOnce) {
    MessageClient client(message_test::private_name("never"), {});
    expect_unconnected(client);
    client.disconnect();
    expect_unconnected(client);
}

TEST(MessageClientConnection, ConnectingFailsAtOnceWhenNobodyListens) {
    MessageClient missing(message_test::private_name("missing"), {});
    EXPECT_FALSE(missing.connect());
    EXPECT_EQ(missing.connect_error(), std::errc::connection_refused);
    // Only abstract names: a path would leave a file behind.
    MessageClient on_disk("/tmp/varnolex-not-abstract", {});
    EXPECT_FALSE(on_disk.connect());
    EXPECT_EQ(on_disk.connect_error(), std::errc::invalid_argument);
}

TEST(MessageClientConnection, ConnectingTwiceKeepsTheOneConnection) {
    const std::string name = message_test::private_name("twice");
    MessageServer server(name, {});
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(eventually([&] { return server.connection_count() == 1; }));
    client.disconnect();
    expect_unconnected(client);
    EXPECT_TRUE(eventually([&] { return server.connection_count() == 0; }));
}

TEST(MessageClientConnection, ServerGoingAwayLeavesTheClientUnconnectedUntilItReconnects) {
    const std::string name = message_test::private_name("going-away");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(eventually([&] { return server.connection_count() == 1; }));
    server.stop();
    ASSERT_TRUE(eventually([&] { return !client.is_connected(); }));
    expect_unconnected(client);

    ASSERT_TRUE(server.listen());
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.write("back"));
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.messages(), Texts{"back"});
}

TEST(MessageClientConnection, DrainReturnsOnceTheQueueIsTaken) {
    const std::string name = message_test::private_name("drain");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(client.write(message_test::pattern(300'000)));
    EXPECT_TRUE(client.drain());
    EXPECT_TRUE(inbox.wait_for(5));
}

// The server takes one message and then waits. The client's I/O thread takes one more, which
// cannot go out whole (a socket buffers far less than a megabyte), so from then on the queue
// only grows, and every count below is exact.
class StalledServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.listen());
        ASSERT_TRUE(client_.connect());
        ASSERT_TRUE(client_.write(megabyte_));
        ASSERT_TRUE(sizes_.wait_for(1));
        ASSERT_TRUE(client_.write(megabyte_));
        ASSERT_TRUE(client_.drain());
    }

    const std::string name_ = message_test::private_name("stalled");
    const std::string megabyte_ = std::string(1'000'000, 'm');
    Inbox sizes_;  // the size of each message the server took
    Gate gate_;
    MessageServer server_{name_, [this](const Connection&, const std::string& text) {
                              sizes_.add(std::to_string(text.size()));
                              gate_.wait();
                          }};
    GateOpener opener_{gate_};  // lets the server's handler return before the server goes
    MessageClient client_{name_, {}};
};

TEST_F(StalledServer, WriteWaitsAndTryWriteRefusesPastTheThrottle) {
    // The eleventh makes 11,000,000 queued bytes, over 10,240,000: the twelfth is refused.
    int queued = 0;
    while (queued < 30 && client_.try_write(megabyte_)) ++queued;
    EXPECT_EQ(queued, 11);

    std::promise<bool> wrote;
    auto written = wrote.get_future();
    std::thread writer([&] { wrote.set_value(client_.write("last")); });
    // Nothing drains while the server waits, so the write cannot have returned. A short look
    // suffices: a write that does not wait returns at once.
    EXPECT_EQ(written.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout);
    gate_.open();
    const bool returned = written.wait_for(message_test::kPatience) == std::future_status::ready;
    EXPECT_TRUE(returned);
    writer.join();
    EXPECT_TRUE(returned && written.get());
    ASSERT_TRUE(sizes_.wait_for(2 + 11 + 1));
    EXPECT_EQ(sizes_.messages().back(), "4");
}

// What waits in the queue is counted, and a producer waiting for room gets it when the server
// reads again.
TEST_F(StalledServer, WaitForRoomReturnsWhenTheQueueShrinksToTheLimit) {
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(client_.write("small"));
    EXPECT_EQ(client_.queued_messages(), 3u);
    EXPECT_TRUE(client_.wait_for_room(3, std::chrono::milliseconds(0)));
    EXPECT_FALSE(client_.wait_for_room(2, std::chrono::milliseconds(50)));

    auto room = std::async(std::launch::async, [&] { return client_.wait_for_room(0, message_test::kPatience); });
    gate_.open();
    ASSERT_EQ(room.wait_for(message_test::kPatience), std::future_status::ready);
    EXPECT_TRUE(room.get());
    EXPECT_EQ(client_.queued_messages(), 0u);
}

TEST(MessageClientThrottle, AnEndedLinkHasRoom) {
    const std::string name = message_test::private_name("room-ended");
    Gate gate;
    MessageServer server(name, [&](const Connection&, const std::string&) { gate.wait(); });
    GateOpener opener(gate);
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    const std::string megabyte(1'000'000, 'm');
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(client.write(megabyte));
    auto room = std::async(std::launch::async, [&] { return client.wait_for_room(0, message_test::kPatience); });
    client.disconnect();
    ASSERT_EQ(room.wait_for(message_test::kPatience), std::future_status::ready);
    EXPECT_TRUE(room.get());
    EXPECT_EQ(client.queued_messages(), 0u);
}

// A client that answers from its own callback. The I/O thread cannot wait for itself, so
// there write() queues past the throttle and drain() does not wait.
TEST(MessageClientCallback, WritesFromTheCallbackNeverWait) {
    const std::string name = message_test::private_name("write-inside");
    Inbox at_server;
    MessageServer server(name, [&](const Connection& connection, const std::string& text) {
        if (text == "hello") connection->send("ping");
        at_server.add(text);
    });
    ASSERT_TRUE(server.listen());
    std::promise<std::vector<bool>> results;
    MessageClient client(name, [&](const std::string&) {
        std::vector<bool> answers;
        answers.reserve(11 + 3);
        for (int i = 0; i < 11; ++i) answers.push_back(client.write(std::string(1'000'000, 'p')));
        answers.push_back(client.try_write("refused"));
        answers.push_back(client.write("pong"));
        answers.push_back(client.drain());
        results.set_value(answers);
    });
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.write("hello"));
    auto future = results.get_future();
    ASSERT_EQ(future.wait_for(message_test::kPatience), std::future_status::ready);
    std::vector<bool> expected(11, true);
    expected.insert(expected.end(), {false, true, false});
    EXPECT_EQ(future.get(), expected);
    ASSERT_TRUE(at_server.wait_for(13));
    EXPECT_EQ(at_server.messages().back(), "pong");
}

TEST(MessageClientCallback, DisconnectingOrDestroyingFromTheCallbackEndsTheLink) {
    const std::string name = message_test::private_name("leave-inside");
    MessageServer server(name, [](const Connection& connection, const std::string&) { connection->send("bye"); });
    ASSERT_TRUE(server.listen());
    Inbox inbox;
    std::unique_ptr<MessageClient> client;
    client = std::make_unique<MessageClient>(name, [&](const std::string&) {
        if (inbox.messages().empty())
            client->disconnect();
        else
            client.reset();
        inbox.add("done");
    });
    for (std::size_t round = 1; round <= 2; ++round) {
        ASSERT_TRUE(client->connect());
        ASSERT_TRUE(client->write("hello"));
        ASSERT_TRUE(inbox.wait_for(round));
        ASSERT_TRUE(eventually([&] { return server.connection_count() == 0; }));
    }
    EXPECT_FALSE(client);
}

}  // namespace
