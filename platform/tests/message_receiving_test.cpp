// How each receiving end treats what a peer crafts: broken framing drops the connection with
// nothing of it delivered, and an empty message is told apart from the end of the connection.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_framing.h"
#include "platform/message_server.h"
#include "platform/tests/message_test_support.h"
#include "test_support/test_support.h"

namespace {

using message_test::eventually;
using message_test::Inbox;
using message_test::RawPeer;
using platform::MessageClient;
using platform::MessageServer;

// String copies of the markers, so they can sit in Texts rows next to data.
const std::string kStart(platform::kFrameStart);
const std::string kEnd(platform::kFrameEnd);
using Texts = std::vector<std::string>;

// The peer sends "hello", then the packets, then "after" (or closes instead).
struct BadRow {
    const char* name;
    Texts packets;
    // When true, the peer closes instead of sending "after".
    bool close_after = false;
    // The receiver's maximum message size. The limit row sets it to 100, against 60 + 41 = 101
    // joined bytes.
    std::size_t limit = platform::kDefaultMaxMessageBytes;
};
void PrintTo(const BadRow& row, std::ostream* out) {
    *out << row.name;
}

// connection_ends_inside_a_frame checks that the partial "abc" is dropped and not delivered when
// the peer closes in the middle of a frame.
const BadRow kBadRows[] = {
    {"end_without_start", {kEnd}},
    {"start_inside_a_frame", {kStart, "abc", kStart, "def", kEnd}},
    {"chunk_over_65534", {kStart, std::string(65'535, 'x'), kEnd}},
    {"single_packet_over_65534", {std::string(65'535, 'x')}},
    {"joined_text_over_the_limit", {kStart, std::string(60, 'a'), std::string(41, 'b'), kEnd}, false, 100},
    {"connection_ends_inside_a_frame", {kStart, "abc"}, true},
};

void send_all(RawPeer& peer, const BadRow& row) {
    // "hello" goes out first and must arrive, which shows the connection worked before the bad
    // packets. Exactly one message is then expected in every row.
    ASSERT_TRUE(peer.send("hello"));
    // Once the receiver has dropped the connection these sends fail, which is fine.
    for (const std::string& packet : row.packets) peer.send(packet);
    if (row.close_after)
        peer.close();
    else
        peer.send("after");
}

class BrokenFraming : public ::testing::TestWithParam<BadRow> {};

TEST_P(BrokenFraming, ServerDropsTheConnectionDeliveringNothingOfIt) {
    const BadRow& row = GetParam();
    const std::string name = message_test::private_name("bad-at-server");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler(), {}, row.limit);
    ASSERT_TRUE(server.listen());
    RawPeer peer = RawPeer::connected(name);
    send_all(peer, row);
    // Waiting for "hello" first ensures the connection was accepted. Otherwise a connection count
    // of zero could be seen before the accept and pass too early.
    ASSERT_TRUE(inbox.wait_for(1));
    ASSERT_TRUE(eventually([&] { return server.connection_count() == 0; }));
    // Neither the broken message nor the later "after" may reach the handler.
    EXPECT_EQ(inbox.messages(), Texts{"hello"});
    // Only when the peer stayed open does it need to see the receiver close the connection.
    if (!row.close_after) {
        EXPECT_TRUE(peer.wait_closed());
    }
}

TEST_P(BrokenFraming, ClientDropsTheConnectionDeliveringNothingOfIt) {
    const BadRow& row = GetParam();
    const std::string name = message_test::private_name("bad-at-client");
    RawPeer server = RawPeer::listening(name);
    Inbox inbox;
    // Here the raw socket plays the server, so the crafted packets reach MessageClient's receiving
    // end.
    MessageClient client(name, inbox.client_handler(), row.limit);
    ASSERT_TRUE(client.connect());
    RawPeer peer = server.accept();
    send_all(peer, row);
    ASSERT_TRUE(inbox.wait_for(1));
    ASSERT_TRUE(eventually([&] { return !client.is_connected(); }));
    EXPECT_EQ(inbox.messages(), Texts{"hello"});
    if (!row.close_after) {
        EXPECT_TRUE(peer.wait_closed());
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, BrokenFraming, ::testing::ValuesIn(kBadRows), test_support::RowName());

// recv() reads 0 bytes for both an empty message and the end of the connection.
struct EndRow {
    const char* name;
    // The peer sends a zero-length packet.
    bool send_empty;
    // The peer then closes the connection.
    bool close_after;
};
void PrintTo(const EndRow& row, std::ostream* out) {
    *out << row.name;
}

const EndRow kEndRows[] = {
    {"empty_message_on_a_live_connection", true, false},
    {"closed_connection", false, true},
    {"empty_message_then_close", true, true},
};

Texts expected_messages(const EndRow& row) {
    // Only a sent empty packet yields a message, and that message is a single "".
    return row.send_empty ? Texts{""} : Texts{};
}

void act(RawPeer& peer, const EndRow& row) {
    if (row.send_empty) {
        ASSERT_TRUE(peer.send(""));
    }
    if (row.close_after) peer.close();
}

class EmptyOrEnd : public ::testing::TestWithParam<EndRow> {};

TEST_P(EmptyOrEnd, ServerTellsThemApart) {
    const EndRow& row = GetParam();
    const std::string name = message_test::private_name("empty-at-server");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    ASSERT_TRUE(server.listen());
    RawPeer peer = RawPeer::connected(name);
    // Waits until the server holds the connection, so a close cannot race the accept and be
    // missed.
    ASSERT_TRUE(eventually([&] { return server.connection_count() == 1; }));
    act(peer, row);
    if (row.send_empty) {
        ASSERT_TRUE(inbox.wait_for(1));
    }
    if (row.close_after) {
        ASSERT_TRUE(eventually([&] { return server.connection_count() == 0; }));
    }
    EXPECT_EQ(inbox.messages(), expected_messages(row));
    // The connection lives on unless the peer closed it; the empty message alone does not end it.
    EXPECT_EQ(server.connection_count(), row.close_after ? 0u : 1u);
}

TEST_P(EmptyOrEnd, ClientTellsThemApart) {
    const EndRow& row = GetParam();
    const std::string name = message_test::private_name("empty-at-client");
    RawPeer server = RawPeer::listening(name);
    Inbox inbox;
    MessageClient client(name, inbox.client_handler());
    ASSERT_TRUE(client.connect());
    RawPeer peer = server.accept();
    act(peer, row);
    if (row.send_empty) {
        ASSERT_TRUE(inbox.wait_for(1));
    }
    if (row.close_after) {
        ASSERT_TRUE(eventually([&] { return !client.is_connected(); }));
    }
    EXPECT_EQ(inbox.messages(), expected_messages(row));
    // The client stays connected after an empty message and is disconnected only by the peer's
    // close.
    EXPECT_EQ(client.is_connected(), !row.close_after);
}

INSTANTIATE_TEST_SUITE_P(Cases, EmptyOrEnd, ::testing::ValuesIn(kEndRows), test_support::RowName());

}  // namespace
