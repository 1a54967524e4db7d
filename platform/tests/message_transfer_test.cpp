// Texts of every size boundary crossing the links: the packets on the wire, and whole texts
// arriving at the other end, in both directions.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_server.h"
#include "platform/tests/message_test_support.h"
#include "test_support/test_support.h"

namespace {

using message_test::Inbox;
using message_test::RawPeer;
using platform::MessageClient;
using platform::MessageServer;
using platform::ServerConnection;

using message_test::kEndMarker;
using message_test::kStartMarker;

// Sizes sit on both sides of the one-packet limit: 65,534 bytes still go as one packet, and 65,535
// is the first size sent between markers.
struct SizeRow {
    const char* name;
    std::size_t size;
};
// Makes gtest show a row by its name rather than dumping its fields.
void PrintTo(const SizeRow& row, std::ostream* out) {
    *out << row.name;
}

const SizeRow kSizes[] = {{"empty", 0},       {"one", 1},         {"s65534", 65'534},     {"s65535", 65'535},
                          {"s65536", 65'536}, {"s70000", 70'000}, {"s1000000", 1'000'000}};

// Texts under 65,535 bytes are one packet; longer ones are the start marker, chunks of at most
// 65,534 bytes that join into the text, and the end marker.
void expect_wire_form(RawPeer& peer, const std::string& text) {
    RawPeer::Packet packet = peer.receive();
    ASSERT_EQ(packet.got, RawPeer::Got::kPacket);
    if (text.size() < 65'535) {
        EXPECT_EQ(packet.bytes, text);
        return;
    }
    ASSERT_EQ(packet.bytes, kStartMarker);
    std::string joined;
    // The loop ends at the end marker, or when receive() stops giving packets. In that case the
    // marker check below fails.
    for (packet = peer.receive(); packet.got == RawPeer::Got::kPacket && packet.bytes != kEndMarker;
         packet = peer.receive()) {
        EXPECT_LE(packet.bytes.size(), 65'534u);
        joined += packet.bytes;
    }
    EXPECT_EQ(packet.bytes, kEndMarker);
    EXPECT_EQ(joined, text);
}

class TransferOfSize : public ::testing::TestWithParam<SizeRow> {};

TEST_P(TransferOfSize, ClientPutsTheWireFormOnTheSocket) {
    const std::string name = message_test::private_name("client-wire");
    RawPeer server = RawPeer::listening(name);
    ASSERT_TRUE(server.valid());
    // No handler is given, because this client only writes.
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    RawPeer connection = server.accept();
    ASSERT_TRUE(connection.valid());
    const std::string text = message_test::pattern(GetParam().size);
    ASSERT_TRUE(client.write(text));
    expect_wire_form(connection, text);
}

TEST_P(TransferOfSize, ServerPutsTheWireFormOnTheSocket) {
    const std::string name = message_test::private_name("server-wire");
    const std::string text = message_test::pattern(GetParam().size);
    MessageServer server(
        name, [&](const std::shared_ptr<ServerConnection>& connection, const std::string&) { connection->send(text); });
    ASSERT_TRUE(server.listen());
    RawPeer client = RawPeer::connected(name);
    ASSERT_TRUE(client.send("go"));
    expect_wire_form(client, text);
}

TEST_P(TransferOfSize, RoundTripsWholeBetweenClientAndServer) {
    const std::string name = message_test::private_name("round-trip");
    Inbox at_server;
    Inbox at_client;
    // The server echoes each text back and records it, so one write checks both directions.
    MessageServer server(name, [&](const std::shared_ptr<ServerConnection>& connection, std::string text) {
        connection->send(text);
        at_server.add(std::move(text));
    });
    ASSERT_TRUE(server.listen());
    MessageClient client(name, at_client.client_handler());
    ASSERT_TRUE(client.connect());
    const std::string text = message_test::pattern(GetParam().size, 3);
    ASSERT_TRUE(client.write(text));
    // messages()[0] is read only after both bounded waits succeed.
    ASSERT_TRUE(at_server.wait_for(1));
    ASSERT_TRUE(at_client.wait_for(1));
    // Comparing with == inside EXPECT_TRUE reports a mismatch without printing up to a megabyte of
    // bytes.
    EXPECT_TRUE(at_server.messages()[0] == text);
    EXPECT_TRUE(at_client.messages()[0] == text);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TransferOfSize, ::testing::ValuesIn(kSizes), test_support::RowName());

TEST(Transfer, EverySizeInTurnArrivesInOrderOnOneConnection) {
    const std::string name = message_test::private_name("in-order");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    std::vector<std::string> sent;
    for (const SizeRow& row : kSizes) {
        // Each text is seeded with its own index, so two texts swapped in order would not compare
        // equal.
        sent.push_back(message_test::pattern(row.size, static_cast<unsigned>(sent.size())));
        ASSERT_TRUE(client.write(sent.back()));
    }
    ASSERT_TRUE(inbox.wait_for(sent.size()));
    EXPECT_TRUE(inbox.messages() == sent);
}

// The sender decides the chunking within the rules; the receiver must join any of them.
TEST(Transfer, ServerJoinsAChunkingOfAnotherSendersChoosing) {
    const std::string name = message_test::private_name("foreign-chunks");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    ASSERT_TRUE(server.listen());
    RawPeer client = RawPeer::connected(name);
    const std::string text = message_test::pattern(140'000);
    // The cuts include empty chunks and the 65,534-byte maximum, and they sum to 132,077. The
    // remaining 140,000 - 132,077 = 7,923 bytes go as the last chunk.
    const std::size_t cuts[] = {0, 1, 1, 1'000, 65'534, 0, 7, 65'534};
    ASSERT_TRUE(client.send(kStartMarker));
    std::size_t from = 0;
    for (const std::size_t size : cuts) {
        ASSERT_TRUE(client.send(std::string_view(text).substr(from, size)));
        from += size;
    }
    ASSERT_TRUE(client.send(std::string_view(text).substr(from)));
    ASSERT_TRUE(client.send(kEndMarker));
    // A short text after the end marker checks that the server has left chunk mode.
    ASSERT_TRUE(client.send("short"));
    ASSERT_TRUE(inbox.wait_for(2));
    EXPECT_TRUE(inbox.messages()[0] == text);
    EXPECT_EQ(inbox.messages()[1], "short");
}

// Texts that look like markers must arrive as texts and leave the link working.
TEST(Transfer, TextsEqualToAMarkerArriveIntact) {
    const std::string name = message_test::private_name("lookalike");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    // The third text is 65,550 bytes, so it goes in chunks, and its last 16 bytes equal the end
    // marker. The receiver must not end the text early because of them.
    const std::vector<std::string> texts = {kStartMarker, kEndMarker, message_test::pattern(65'534) + kEndMarker,
                                            "still linked"};
    for (const std::string& text : texts) ASSERT_TRUE(client.write(text));
    ASSERT_TRUE(inbox.wait_for(texts.size()));
    EXPECT_TRUE(inbox.messages() == texts);
    EXPECT_TRUE(client.is_connected());
}

}  // namespace
