// One user's program, however it behaves, must not keep the scan server from serving anyone
// else: not by holding connections, not by leaving its verdict socket unattended.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "test_support/daemon_harness.h"

namespace vams_test {
namespace {

const std::vector<std::string> kSigs{std::string("Content.Threat=") + kAbcMd5};
const std::vector<std::string> kNames{"Name.Threat=evil.exe"};
// Two distinct accounts without root: one misbehaves, the other must still be served.
const Account kHostile{65534, 65534, {}};
const Account kNeighbour{65533, 65533, {}};

double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class VamsPeers : public ::testing::Test {
protected:
    // The folder and the public file are opened to every account so that requests from the other
    // uids can reach the file.
    void SetUp() override {
        if (!test_support::is_root()) GTEST_SKIP() << "needs root to act as other users";
        // daemon_ is built by its member initialiser before SetUp runs; this only checks it came
        // up.
        ASSERT_TRUE(daemon_.started()) << daemon_.log();
        ::chmod(daemon_.dir().path().c_str(), 0755);
        public_file_ = daemon_.file("public.txt", "public");
        ::chmod(public_file_.c_str(), 0644);
    }

    RunningDaemon daemon_{kSigs, kNames};
    std::string public_file_;
};

TEST_F(VamsPeers, ConnectionsHeldByOneUserLockNobodyOut) {
    const std::string request_name = daemon_.request_name();
    std::vector<int> held;  // the child's copy holds them
    // Runs as the hostile uid in a child, opening 300 connections to the request socket; they stay
    // open for as long as the child is held.
    HeldChild hog(kHostile, [&] {
        for (int i = 0; i < 300; ++i) {
            const int fd = raw_connect(request_name);
            if (fd < 0) return false;
            held.push_back(fd);
        }
        return true;
    });
    ASSERT_TRUE(hog.ready());

    // 1000 requests for the readable file, each of which must be answered "ok".
    const std::vector<std::string> requests(1000, public_file_ + "|1");
    const auto started = std::chrono::steady_clock::now();
    // The neighbour's exchange sends all requests and collects verdicts from its own verdict
    // socket; the child exits 0 only when every verdict is "ok".
    const int neighbour = run_as(kNeighbour, [&] {
        const auto verdicts = exchange(request_name, daemon_.verdict_name(kNeighbour.uid), requests);
        return verdicts && *verdicts == std::vector<std::string>(requests.size(), "ok") ? 0 : 1;
    });
    std::printf("[ figure ] 1000 requests of another user answered in %.3f s while one user holds 300 connections\n",
                seconds_since(started));
    EXPECT_EQ(neighbour, 0) << daemon_.log();

    // Root must also be served after the flood, and the log must show the server refusing the
    // hostile uid's connections.
    TestUser root(daemon_, ::getuid());
    ASSERT_TRUE(root.ready());
    ASSERT_TRUE(root.request(public_file_ + "|1"));
    EXPECT_TRUE(root.inbox().wait_for(1)) << daemon_.log();
    EXPECT_NE(daemon_.log().find("connection of uid 65534 refused"), std::string::npos);
}

TEST_F(VamsPeers, AVerdictSocketThatTakesNoConnectionsDelaysNoOneElse) {
    const std::string request_name = daemon_.request_name(), verdict_name = daemon_.verdict_name(kHostile.uid);
    const std::vector<std::string> requests(20, public_file_ + "|1");
    HeldChild hostile(kHostile, [&] {
        // A verdict socket that never accepts, its one backlog place taken by the user itself.
        const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, verdict_name.data(), verdict_name.size());
        // The length counts exactly the name's bytes, so sun_path needs no terminating zero.
        const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + verdict_name.size());
        if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 0) != 0)
            return false;
        const int filler = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (::connect(filler, reinterpret_cast<sockaddr*>(&address), length) != 0) return false;
        auto* client = new platform::MessageClient(request_name, nullptr);  // lives as long as the child
        if (!client->connect()) return false;
        // Twenty requests from the hostile uid, whose verdicts the server will fail to deliver.
        for (const auto& request : requests) client->write(request);
        return client->drain();
    });
    ASSERT_TRUE(hostile.ready());

    TestUser root(daemon_, ::getuid());
    ASSERT_TRUE(root.ready());
    const auto started = std::chrono::steady_clock::now();
    // Root sends the same 20 requests; all 20 verdicts must arrive while the hostile user's
    // verdicts are stuck.
    for (const auto& request : requests) ASSERT_TRUE(root.request(request));
    EXPECT_TRUE(root.inbox().wait_for(requests.size())) << daemon_.log();
    std::printf("[ figure ] 20 verdicts for root in %.3f s while another user's verdict socket takes no connections\n",
                seconds_since(started));
    // The server must log that it gave up on the hostile uid's verdict, not just skip it silently.
    EXPECT_NE(daemon_.log().find("verdict for uid 65534 not sent: its verdict socket takes no connections"),
              std::string::npos)
        << daemon_.log();
}

}  // namespace
}  // namespace vams_test
