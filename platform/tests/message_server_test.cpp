// MessageServer: credentials and the accept filter, sharing a name within the process, the
// name held elsewhere, the one-message-at-a-time hand-off, and stopping in awkward moments.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_server.h"
#include "platform/tests/message_test_support.h"
#include "test_support/test_support.h"

namespace {

using message_test::eventually;
using message_test::Gate;
using message_test::GateOpener;
using message_test::Inbox;
using message_test::RawPeer;
using platform::MessageClient;
using platform::MessageServer;
using platform::PeerCredentials;
using platform::ServerConnection;
using Texts = std::vector<std::string>;
using Connection = std::shared_ptr<ServerConnection>;

// The uid the unprivileged child is expected to have when the server sees it.
constexpr uid_t kNobody = 65534;

// Runs work on another thread; a call that never returns ends the run with a message instead
// of hanging it.
void finishes_or_abort(const std::function<void()>& work, const char* what) {
    // The promise is shared with the detached thread, so it stays alive for set_value whichever
    // side finishes first.
    auto done = std::make_shared<std::promise<void>>();
    auto finished = done->get_future();
    std::thread([work, done] {
        work();
        done->set_value();
    }).detach();
    // kPatience bounds the wait. A hang aborts the whole run with a message rather than stalling
    // it.
    if (finished.wait_for(message_test::kPatience) != std::future_status::ready) {
        std::fprintf(stderr, "%s did not return\n", what);
        std::abort();
    }
}

TEST(MessageServerCredentials, EachEndSeesTheOther) {
    const std::string name = message_test::private_name("credentials");
    std::promise<PeerCredentials> seen_by_server;
    MessageServer server(
        name, [&](const Connection& connection, const std::string&) { seen_by_server.set_value(connection->peer()); });
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.write("who"));
    auto future = seen_by_server.get_future();
    ASSERT_EQ(future.wait_for(message_test::kPatience), std::future_status::ready);
    // Both ends live in this process, so each must report our pid, effective uid and effective
    // gid.
    const PeerCredentials us{::getpid(), ::geteuid(), ::getegid()};
    EXPECT_EQ(future.get(), us);
    EXPECT_EQ(client.server_credentials(), us);
}

TEST(MessageServerCredentials, AFilterThatRefusesClosesTheConnectionUnserved) {
    const std::string name = message_test::private_name("refuse");
    std::promise<PeerCredentials> seen_by_filter;
    Inbox inbox;
    // The filter records what it saw and refuses every connection, so the handler must never run.
    MessageServer server(name, inbox.server_handler(), [&](const PeerCredentials& client) {
        seen_by_filter.set_value(client);
        return false;
    });
    ASSERT_TRUE(server.listen());
    RawPeer client = RawPeer::connected(name);
    ASSERT_TRUE(client.valid());
    client.send("let me in");  // fails when the refusal came first
    EXPECT_TRUE(client.wait_closed());
    auto future = seen_by_filter.get_future();
    ASSERT_EQ(future.wait_for(message_test::kPatience), std::future_status::ready);
    EXPECT_EQ(future.get().pid, ::getpid());
    EXPECT_EQ(server.connection_count(), 0u);
    EXPECT_EQ(inbox.messages(), Texts{});
}

// The child cannot use gtest; it reports through its exit status.
TEST(MessageServerCredentials, AnUnprivilegedClientIsSeenAsNobody) {
    // Dropping to nobody needs root. The child returns 0 on success, 1 if its send failed and 2 if
    // the reply was wrong.
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to drop to nobody";
    const std::string name = message_test::private_name("nobody");
    std::atomic<uid_t> seen_uid{0};
    MessageServer server(name, [&](const Connection& connection, const std::string&) {
        // Atomic because the handler runs on a server thread while the test thread reads the
        // value.
        seen_uid = connection->peer().uid;
        connection->send("seen");
    });
    ASSERT_TRUE(server.listen());
    const int status = test_support::run_as_unprivileged([&] {
        RawPeer client = RawPeer::connected(name);
        if (!client.send("hello")) return 1;
        return client.receive().bytes == "seen" ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(seen_uid, kNobody);
}

TEST(MessageServerCredentials, AFilterCanRefuseAnUnprivilegedClient) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to drop to nobody";
    const std::string name = message_test::private_name("refuse-nobody");
    std::atomic<uid_t> filtered_uid{0};
    Inbox inbox;
    MessageServer server(name, inbox.server_handler(), [&](const PeerCredentials& client) {
        filtered_uid = client.uid;
        // Refuses only uid kNobody. The child returns 0 once its connection is closed on it.
        return client.uid != kNobody;
    });
    ASSERT_TRUE(server.listen());
    const int status = test_support::run_as_unprivileged([&] {
        RawPeer client = RawPeer::connected(name);
        if (!client.valid()) return 1;
        client.send("hello");  // fails when the refusal came first
        return client.wait_closed() ? 0 : 2;
    });
    EXPECT_EQ(status, 0);
    EXPECT_EQ(filtered_uid, kNobody);
    EXPECT_EQ(inbox.messages(), Texts{});
}

// Re-linking starts a new server on the name while the old one still serves its clients.
TEST(MessageServerSharing, ASecondServerOnTheNameTakesNewConnectionsOnly) {
    const std::string name = message_test::private_name("shared");
    Inbox first_inbox;
    Inbox second_inbox;
    MessageServer first(name, first_inbox.server_handler());
    ASSERT_TRUE(first.listen());
    MessageClient old_client(name, {});
    ASSERT_TRUE(old_client.connect());
    // Waiting until the first server holds old_client's connection ensures it belongs to the first
    // server before the second one listens.
    ASSERT_TRUE(eventually([&] { return first.connection_count() == 1; }));

    MessageServer second(name, second_inbox.server_handler());
    ASSERT_TRUE(second.listen());
    MessageClient new_client(name, {});
    ASSERT_TRUE(new_client.connect());
    ASSERT_TRUE(eventually([&] { return second.connection_count() == 1; }));

    ASSERT_TRUE(old_client.write("to first"));
    ASSERT_TRUE(new_client.write("to second"));
    ASSERT_TRUE(first_inbox.wait_for(1));
    ASSERT_TRUE(second_inbox.wait_for(1));
    EXPECT_EQ(first_inbox.messages(), Texts{"to first"});
    EXPECT_EQ(second_inbox.messages(), Texts{"to second"});
    // The first server keeps serving the connection it already had.
    EXPECT_EQ(first.connection_count(), 1u);
}

TEST(MessageServerSharing, TheNameStaysUntilTheLastServerOnItStops) {
    const std::string name = message_test::private_name("last-one");
    Inbox first_inbox;
    MessageServer first(name, first_inbox.server_handler());
    MessageServer second(name, {});
    ASSERT_TRUE(first.listen());
    ASSERT_TRUE(second.listen());
    second.stop();
    // With the newer server gone, new connections go back to the older one.
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.write("back to first"));
    ASSERT_TRUE(first_inbox.wait_for(1));
    EXPECT_EQ(first_inbox.messages(), Texts{"back to first"});

    first.stop();
    // With no server left on the name, connecting fails.
    EXPECT_FALSE(RawPeer::connected(name).valid());
    // The name is free again, for this process or any other.
    MessageServer third(name, {});
    // A fresh server can listen once the name is free again.
    EXPECT_TRUE(third.listen());
}

// A child process that binds the name and holds it until released.
class ForeignHolder {
public:
    // Two pipes: ready carries one byte from the child saying whether its bind worked. The parent
    // holds the write end of release, and the child's read on it returns only when the parent
    // closes that end.
    explicit ForeignHolder(const std::string& name) {
        int ready[2];
        int release[2];
        // If a pipe cannot be made, child_ stays -1 and holding_ stays false, so holding() reports
        // the failure.
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(release, O_CLOEXEC) != 0) return;
        child_ = ::fork();
        if (child_ == 0) {
            // The child's copy of the write end would keep its own read from ever ending.
            ::close(release[1]);
            hold(name, ready[1], release[0]);
        }
        ::close(ready[1]);
        ::close(release[0]);
        release_ = release[1];
        pollfd wait{ready[0], POLLIN, 0};
        char held = 0;
        // Waits up to 10,000 ms. The name counts as held only if one byte was read and it is 1.
        holding_ = ::poll(&wait, 1, 10'000) == 1 && ::read(ready[0], &held, 1) == 1 && held == 1;
        ::close(ready[0]);
    }
    ~ForeignHolder() {
        // Closing the write end lets the child's read return, and waitpid then reaps the child.
        if (release_ >= 0) ::close(release_);
        if (child_ > 0) ::waitpid(child_, nullptr, 0);
    }
    ForeignHolder(const ForeignHolder&) = delete;  // owns the child and its pipe
    ForeignHolder& operator=(const ForeignHolder&) = delete;
    bool holding() const { return holding_; }

private:
    // In the child: reports whether the bind worked, then waits until the parent lets go.
    [[noreturn]] static void hold(const std::string& name, int ready, int release) {
        // Runs in the forked child, which ends through _exit so that no atexit handlers or static
        // destructors inherited from the parent run there.
        RawPeer holder = RawPeer::listening(name);
        const char held = holder.valid() ? 1 : 0;
        char ignored = 0;
        // read returns 0 when the parent closes its end, and that counts as a normal release.
        if (::write(ready, &held, 1) == 1 && ::read(release, &ignored, 1) >= 0) ::_exit(0);
        ::_exit(1);
    }

    pid_t child_ = -1;
    int release_ = -1;
    bool holding_ = false;
};

TEST(MessageServerSharing, ANameHeldByAnotherProcessCannotBeListenedOn) {
    const std::string name = message_test::private_name("foreign");
    ForeignHolder holder(name);
    ASSERT_TRUE(holder.holding());
    MessageServer server(name, {});
    // Unlike two servers in one process, a name bound by another process makes listen fail with
    // address_in_use.
    EXPECT_FALSE(server.listen());
    EXPECT_EQ(server.listen_error(), std::errc::address_in_use);
    EXPECT_FALSE(server.is_listening());
}

TEST(MessageServerHandOff, ABlockedCallbackHoldsBackOnlyItsOwnConnection) {
    const std::string name = message_test::private_name("hand-off");
    Inbox inbox;
    Gate gate;
    // The handler blocks only on "block". While it waits, "next" on the same connection must stay
    // undelivered, but "other" from a different connection still arrives.
    MessageServer server(name, [&](const Connection&, const std::string& text) {
        inbox.add(text);
        if (text == "block") gate.wait();
    });
    GateOpener opener(gate);
    ASSERT_TRUE(server.listen());
    RawPeer blocked = RawPeer::connected(name);
    RawPeer other = RawPeer::connected(name);
    ASSERT_TRUE(blocked.send("block"));
    // Both sends go out before "other", so delivery order shows "next" is held back, not merely
    // late.
    ASSERT_TRUE(blocked.send("next"));  // queued at the server before "other" is even sent
    ASSERT_TRUE(inbox.wait_for(1));
    ASSERT_TRUE(other.send("other"));
    ASSERT_TRUE(inbox.wait_for(2));
    EXPECT_EQ(inbox.messages(), (Texts{"block", "other"}));
    gate.open();
    // Opening the gate releases the held "next" on the blocked connection.
    ASSERT_TRUE(inbox.wait_for(3));
    EXPECT_EQ(inbox.messages(), (Texts{"block", "other", "next"}));
}

TEST(MessageServerStop, EndsASendBlockedOnAClientThatDoesNotRead) {
    const std::string name = message_test::private_name("stop-send");
    Gate sending;
    std::promise<bool> sent;
    // The handler sends 10,000,000 bytes to a client that never reads, so the send blocks. stop()
    // must still return within kPatience, and the send must then report failure.
    MessageServer server(name, [&](const Connection& connection, const std::string&) {
        sending.open();
        // NOLINTNEXTLINE(bugprone-string-constructor): far more than the socket buffers hold, so the send blocks
        sent.set_value(connection->send(std::string(10'000'000, 's')));
    });
    ASSERT_TRUE(server.listen());
    RawPeer client = RawPeer::connected(name);
    ASSERT_TRUE(client.send("flood me"));
    // Proceeds only after the handler has begun its send.
    ASSERT_TRUE(sending.wait());
    finishes_or_abort([&] { server.stop(); }, "stop()");
    EXPECT_FALSE(sent.get_future().get());
    EXPECT_TRUE(client.wait_closed());
}

TEST(MessageServerStop, WorksFromInsideItsOwnCallback) {
    const std::string name = message_test::private_name("stop-inside");
    Inbox inbox;
    std::unique_ptr<MessageServer> server;
    // The first round stops the server from inside its own callback, and the second destroys it
    // from there. inbox.add comes last and uses only the captured inbox, not the server.
    server = std::make_unique<MessageServer>(name, [&](const Connection&, const std::string& text) {
        if (text == "stop") server->stop();
        if (text == "destroy") server.reset();
        inbox.add(text);
    });
    const Texts last_words = {"stop", "destroy"};
    for (std::size_t i = 0; i < last_words.size(); ++i) {
        // In the second round this listens again on the server that was stopped from its callback.
        ASSERT_TRUE(server->listen());
        RawPeer client = RawPeer::connected(name);
        ASSERT_TRUE(client.send(last_words[i]));
        ASSERT_TRUE(inbox.wait_for(i + 1));
        EXPECT_TRUE(client.wait_closed()) << last_words[i];
        // After either way out, nothing is listening on the name any more.
        EXPECT_FALSE(RawPeer::connected(name).valid()) << last_words[i];
    }
    EXPECT_FALSE(server);
}

TEST(MessageServerStop, ListensAgainAfterStopping) {
    const std::string name = message_test::private_name("again");
    Inbox inbox;
    MessageServer server(name, inbox.server_handler());
    EXPECT_FALSE(server.is_listening());
    ASSERT_TRUE(server.listen());
    // listen() on a server that is already listening reports success again.
    EXPECT_TRUE(server.listen());  // already listening
    server.stop();
    EXPECT_FALSE(server.is_listening());
    // A stopped server can listen again and serve new clients.
    ASSERT_TRUE(server.listen());
    MessageClient client(name, {});
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(client.write("again"));
    ASSERT_TRUE(inbox.wait_for(1));
    EXPECT_EQ(inbox.messages(), Texts{"again"});
}

}  // namespace
