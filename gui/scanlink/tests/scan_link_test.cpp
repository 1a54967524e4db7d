// The scan link over real sockets, against a stand-in scan server on a socket instance of this
// test's own: requests arrive as sent, verdicts reach the sink with their sender, strangers are
// refused on both sockets, and a link that is down says so.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gui/scanlink/scan_link.h"
#include "platform/message_client.h"
#include "platform/message_server.h"
#include "test_support/inbox.h"
#include "test_support/test_support.h"

namespace {

using namespace std::chrono_literals;

// Every wait gives up after this long and fails the test; nothing depends on speed.
using test_support::kPatience;

std::string private_instance() {
    static std::atomic<int> counter{0};
    return "scanlink-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

// Collects texts from any thread.
// Texts handed over by callbacks on other threads.
using Collector = test_support::Inbox;

// The scan server's side: serves the request socket and answers on the user's verdict socket.
class StandInScanServer {
public:
    explicit StandInScanServer(const std::string& instance)
        : instance_(instance),
          requests_(platform::request_socket_name(instance),
                    [this](const std::shared_ptr<platform::ServerConnection>&, std::string message) {
                        received.add(std::move(message));
                    }) {}
    bool listen() { return requests_.listen(); }
    void stop() { requests_.stop(); }
    // Sends one verdict the way the scan server does: over one connection to the user's verdict
    // socket, made when first needed and kept (a closed client drops what it has not sent yet).
    bool send_verdict(const std::string& text) {
        if (!verdicts_.is_connected() && !verdicts_.connect()) return false;
        return verdicts_.write(text);
    }
    Collector received;

private:
    std::string instance_;
    platform::MessageServer requests_;
    platform::MessageClient verdicts_{platform::verdict_socket_name(::getuid(), instance_), nullptr};
};

// A link whose sink and log land in collectors.
struct Rig {
    Rig() : instance(private_instance()), server(instance), link(sink(), requested, instance, ::getuid(), logger()) {}
    scanlink::ScanLink::VerdictSink sink() {
        return [this](const platform::PeerCredentials& peer, std::string message) {
            {
                std::lock_guard lock(peers_mutex);
                peers.push_back(peer);
            }
            verdicts.add(std::move(message));
        };
    }
    scanlink::ScanLink::Logger logger() {
        return [this](const std::string& line) { log.add(line); };
    }
    std::string instance;
    StandInScanServer server;
    scanlink::RequestedPaths requested;
    Collector verdicts;
    Collector log;
    std::mutex peers_mutex;
    std::vector<platform::PeerCredentials> peers;
    scanlink::ScanLink link;
};

constexpr auto Sent = scanlink::ScanLink::SendResult::Sent;
constexpr auto PathRefused = scanlink::ScanLink::SendResult::PathRefused;
constexpr auto LinkDown = scanlink::ScanLink::SendResult::LinkDown;

TEST(ScanLink, SendsRequestsInOrderAndRemembersTheirPaths) {
    Rig rig;
    ASSERT_TRUE(rig.server.listen());
    ASSERT_TRUE(rig.link.startconnection());
    EXPECT_EQ(rig.link.connection_label(), "");
    EXPECT_EQ(rig.link.send_scan_request("/home/u/a.exe", 1), Sent);
    EXPECT_TRUE(rig.link.drain());
    EXPECT_EQ(rig.link.send_scan_request("/home/u/x|y=z", 4), Sent);
    EXPECT_TRUE(rig.link.drain());
    ASSERT_TRUE(rig.server.received.wait_for(2));
    EXPECT_EQ(rig.server.received.messages(), (std::vector<std::string>{"/home/u/a.exe|1", "/home/u/x|y=z|4"}));
    EXPECT_EQ(rig.requested.outstanding("/home/u/a.exe"), 1u);
    EXPECT_EQ(rig.requested.outstanding("/home/u/x|y=z"), 1u);
}

TEST(ScanLink, APathTheServerWouldRefuseIsNotSent) {
    Rig rig;
    ASSERT_TRUE(rig.server.listen());
    ASSERT_TRUE(rig.link.startconnection());
    EXPECT_EQ(rig.link.send_scan_request("relative/a.exe", 1), PathRefused);
    EXPECT_EQ(rig.requested.held(), 0u);
    EXPECT_EQ(rig.link.send_scan_request("/after", 1), Sent);
    ASSERT_TRUE(rig.server.received.wait_for(1));
    // The connection survived: the refused request never reached the server.
    EXPECT_EQ(rig.server.received.messages(), (std::vector<std::string>{"/after|1"}));
    EXPECT_TRUE(rig.link.connected());
}

TEST(ScanLink, VerdictsReachTheSinkWithTheirSender) {
    Rig rig;
    ASSERT_TRUE(rig.server.listen());
    ASSERT_TRUE(rig.link.startconnection());
    ASSERT_TRUE(rig.server.send_verdict("Trojan.X=/home/u/a.exe"));
    ASSERT_TRUE(rig.verdicts.wait_for(1));
    EXPECT_EQ(rig.verdicts.messages(), (std::vector<std::string>{"Trojan.X=/home/u/a.exe"}));
    std::lock_guard lock(rig.peers_mutex);
    EXPECT_EQ(rig.peers.at(0).uid, ::getuid());
    EXPECT_EQ(rig.peers.at(0).pid, ::getpid());
}

TEST(ScanLink, StartconnectionAddsAServerAndTheEarlierOneStillDelivers) {
    Rig rig;
    ASSERT_TRUE(rig.server.listen());
    ASSERT_TRUE(rig.link.startconnection());
    platform::MessageClient early(platform::verdict_socket_name(::getuid(), rig.instance), nullptr);
    ASSERT_TRUE(early.connect());
    ASSERT_TRUE(rig.link.startconnection());
    EXPECT_EQ(rig.link.verdict_server_count(), 2u);
    ASSERT_TRUE(early.write("A=/early"));
    ASSERT_TRUE(rig.server.send_verdict("B=/late"));
    ASSERT_TRUE(rig.verdicts.wait_for(2));
    auto texts = rig.verdicts.messages();
    std::sort(texts.begin(), texts.end());
    EXPECT_EQ(texts, (std::vector<std::string>{"A=/early", "B=/late"}));
}

TEST(ScanLink, WithoutAServerTheLinkIsDownAndSaysSo) {
    Rig rig;
    EXPECT_FALSE(rig.link.startconnection());
    EXPECT_EQ(rig.link.connection_label(), "no connection to server");
    EXPECT_FALSE(rig.link.connected());
    EXPECT_EQ(rig.link.send_scan_request("/a", 1), LinkDown);
    EXPECT_EQ(rig.link.send_scan_request("relative", 1), PathRefused);
    EXPECT_FALSE(rig.link.drain());
    EXPECT_EQ(rig.requested.held(), 0u);
}

TEST(ScanLink, ARunReLinksOnceWhenTheLinkIsDown) {
    Rig rig;
    EXPECT_FALSE(rig.link.startconnection());
    EXPECT_FALSE(rig.link.prepare_run());
    ASSERT_TRUE(rig.server.listen());
    EXPECT_TRUE(rig.link.prepare_run());
    EXPECT_EQ(rig.link.connection_label(), "");
    const auto servers = rig.link.verdict_server_count();
    EXPECT_TRUE(rig.link.prepare_run());  // up already: nothing is re-made
    EXPECT_EQ(rig.link.verdict_server_count(), servers);
}

TEST(ScanLink, ConnectAgainReusesTheVerdictServer) {
    Rig rig;
    EXPECT_FALSE(rig.link.startconnection());
    ASSERT_TRUE(rig.server.listen());
    EXPECT_TRUE(rig.link.connect_again());
    EXPECT_EQ(rig.link.verdict_server_count(), 1u);
    EXPECT_TRUE(rig.link.connected());
}

TEST(ScanLink, ALinkTheServerClosedIsDown) {
    Rig rig;
    ASSERT_TRUE(rig.server.listen());
    ASSERT_TRUE(rig.link.startconnection());
    rig.server.stop();
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (rig.link.connected() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(rig.link.connected());
    EXPECT_EQ(rig.link.send_scan_request("/a", 1), LinkDown);
    EXPECT_EQ(rig.requested.held(), 0u);
}

// A process of another user (nobody) on the other end of either socket.
class StrangerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test_support::is_root()) GTEST_SKIP() << "needs root to run a process as another user";
    }
};

TEST_F(StrangerTest, AVerdictConnectionFromAnotherUserIsRefused) {
    Rig rig;
    ASSERT_TRUE(rig.server.listen());
    ASSERT_TRUE(rig.link.startconnection());
    const std::string name = platform::verdict_socket_name(::getuid(), rig.instance);
    // The child of this threaded process uses plain system calls only: a lock another thread
    // held at the fork (the allocator's, say) would never be released in the child.
    const int status = test_support::run_as_unprivileged([&] {
        const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.data(), name.size());
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) return 2;
        static const char kForged[] = "Trojan.X=/root/.bashrc";
        ::send(fd, kForged, sizeof kForged - 1, MSG_NOSIGNAL);
        ::close(fd);
        return 0;
    });
    ASSERT_EQ(status, 0);
    ASSERT_TRUE(rig.log.wait_for(1));
    EXPECT_NE(rig.log.messages().at(0).find("verdict connection refused: uid 65534"), std::string::npos);
    ASSERT_TRUE(rig.server.send_verdict("ok"));
    ASSERT_TRUE(rig.verdicts.wait_for(1));
    EXPECT_EQ(rig.verdicts.messages(), (std::vector<std::string>{"ok"}));
}

TEST_F(StrangerTest, ARequestSocketServedByAnotherUserGetsNoPaths) {
    Rig rig;
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const std::string name = platform::request_socket_name(rig.instance);
    // The squatter binds the name and holds it until told to go; connections wait in its backlog.
    std::thread squatter([&] {
        test_support::run_as_unprivileged([&] {
            const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            std::memcpy(address.sun_path, name.data(), name.size());
            const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
            if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(fd, 8) != 0)
                return 1;
            char byte = 1;
            if (::write(ready[1], &byte, 1) != 1) return 1;
            while (::read(done[0], &byte, 1) < 0 && errno == EINTR) {}
            return 0;
        });
    });
    // The parent keeps its copies of the child's ends until the end (the thread may fork late),
    // so it polls instead of waiting for an end of file.
    pollfd wait_ready{ready[0], POLLIN, 0};
    char byte = 0;
    const bool bound = ::poll(&wait_ready, 1, 10'000) == 1 && ::read(ready[0], &byte, 1) == 1;
    if (bound) {
        EXPECT_FALSE(rig.link.startconnection());
        EXPECT_EQ(rig.link.connection_label(), "no connection to server");
        ASSERT_TRUE(rig.log.wait_for(1));
        EXPECT_NE(rig.log.messages().at(0).find("request socket served by uid 65534"), std::string::npos);
    }
    byte = 0;
    EXPECT_EQ(::write(done[1], &byte, 1), 1);
    squatter.join();
    for (const int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
    ASSERT_TRUE(bound) << "the stand-in squatter could not bind the request socket";
}

}  // namespace
