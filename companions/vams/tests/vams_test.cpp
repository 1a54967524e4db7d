// The real scan server, end to end: requests in over the request socket, verdicts out to the
// requesting user's verdict socket.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/message_socket.h"
#include "test_support/daemon_harness.h"
#include "test_support/run_program.h"

namespace vams_test {
namespace {

// Files whose content is "abc" come back as Content.Threat, as every "infected" file below
// expects.
const std::vector<std::string> kSigs{std::string("Content.Threat=") + kAbcMd5};
// A file named evil.exe is reported by its name, whatever it holds.
const std::vector<std::string> kNames{"Name.Threat=evil.exe"};

class Vams : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(daemon_.started()) << daemon_.log(); }
    // One worker: the tests below rely on a user's requests being answered in the order they were
    // sent.
    RunningDaemon daemon_{kSigs, kNames, {"--workers", "1"}};
};

TEST_F(Vams, AnswersCleanInfectedAndNamedFiles) {
    TestUser user(daemon_, ::getuid());
    ASSERT_TRUE(user.ready());
    const auto clean = daemon_.file("clean.txt", "nothing");
    const auto infected = daemon_.file("infected.bin", "abc");
    const auto named = daemon_.file("evil.exe", "harmless");
    const auto odd = daemon_.file("a=b|c.bin", "abc");  // "=" and "|" travel in the path as they are
    // Each path gets level 1. The odd file checks that "=" and "|" in a path reach the scanner
    // unchanged.
    for (const auto& path : {clean, infected, named, odd}) ASSERT_TRUE(user.request(path + "|1"));
    ASSERT_TRUE(user.inbox().wait_for(4)) << daemon_.log();
    // The comparison is exact, so the verdicts must arrive in request order, one per file.
    EXPECT_EQ(user.inbox().verdicts(), (std::vector<std::string>{"ok", "Content.Threat=" + infected,
                                                                 "Name.Threat=" + named, "Content.Threat=" + odd}));
}

TEST_F(Vams, RefusesBadRequestsAndKeepsServing) {
    TestUser user(daemon_, ::getuid());
    ASSERT_TRUE(user.ready());
    const auto infected = daemon_.file("infected.bin", "abc");
    // Empty text, levels 9 and 12, no level, a relative path, three control bytes with no "|", and
    // an empty level are each refused without a verdict.
    for (const std::string& bad : std::vector<std::string>{std::string(), infected + "|9", infected + "|12", infected,
                                                           "relative|1", std::string("\0\1\2", 3), infected + "|"})
        ASSERT_TRUE(user.request(bad));
    // One worker answers in order. Any verdict for a refused request would arrive before this one
    // and fail the exact comparison.
    ASSERT_TRUE(user.request(infected + "|0"));
    ASSERT_TRUE(user.inbox().wait_for(1));
    EXPECT_EQ(user.inbox().verdicts(), std::vector<std::string>{"Content.Threat=" + infected});
    EXPECT_NE(daemon_.log().find("level is not one digit 0-4"), std::string::npos);
}

TEST_F(Vams, OversizeAndMisframedRequestsCostOnlyTheirConnection) {
    // The frame's start and end packets, each 16 bytes, sent raw so the cases can misuse them.
    const std::string start("\x10\0\0\0MAGCSTMBMAGC", 16), end("\x10\0\0\0MAGCETMBMAGC", 16);
    struct Case {
        const char* name;
        std::vector<std::string> packets;
    };
    const Case cases[] = {
        {"framed_70000_bytes", {start, std::string(65534, 'a'), std::string(70000 - 65534, 'b'), end}},
        {"end_without_start", {end}},
        {"start_inside_frame", {start, "x", start}},
        {"oversize_chunk_in_frame", {start, std::string(65535, 'c'), end}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A raw connection bypasses MessageClient, so the packets go out exactly as listed.
        const int fd = raw_connect(daemon_.request_name());
        ASSERT_GE(fd, 0);
        for (const auto& packet : c.packets) raw_send(fd, packet);
        // Each case must end with the daemon closing this connection.
        EXPECT_TRUE(raw_wait_closed(fd));
        ::close(fd);
    }
    // After all four closed connections, a fresh requester must still get its verdict.
    TestUser user(daemon_, ::getuid());  // the daemon still serves everyone else
    ASSERT_TRUE(user.ready());
    ASSERT_TRUE(user.request(daemon_.file("x.txt", "x") + "|0"));
    ASSERT_TRUE(user.inbox().wait_for(1));
    EXPECT_EQ(user.inbox().verdicts(), std::vector<std::string>{"ok"});
}

TEST_F(Vams, EachRequesterHearsOnItsOneVerdictConnection) {
    TestUser first(daemon_, ::getuid());
    ASSERT_TRUE(first.ready());
    // A second connection of the same uid that serves no verdict socket of its own.
    platform::MessageClient second(daemon_.request_name(), nullptr);
    ASSERT_TRUE(second.connect());
    const auto a = daemon_.file("a.txt", "a");
    const auto b = daemon_.file("infected.bin", "abc");
    ASSERT_TRUE(first.request(a + "|2"));
    // write and drain must both succeed before waiting.
    ASSERT_TRUE(second.write(b + "|2") && second.drain());
    // Both verdicts go to the verdict socket of the requesting uid, so both reach the first user's
    // inbox.
    ASSERT_TRUE(first.inbox().wait_for(2));
    auto verdicts = first.inbox().verdicts();
    // The two connections may be answered in either order, so the verdicts are sorted before
    // comparing.
    std::sort(verdicts.begin(), verdicts.end());
    EXPECT_EQ(verdicts, (std::vector<std::string>{"Content.Threat=" + b, "ok"}));
}

TEST_F(Vams, VerdictsGoOnlyToASocketServedByTheRequester) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to serve a socket as another uid";
    // Another account serves this user's verdict socket name: it must receive nothing.
    const auto infected = daemon_.file("infected.bin", "abc");
    ::chmod(daemon_.dir().path().c_str(), 0755);
    ::chmod(infected.c_str(), 0644);
    // The verdict socket name of the test's own uid, which the child below serves as uid 65534.
    const std::string verdict_name = daemon_.verdict_name(::getuid());
    // to_parent carries the child's "listening" byte. to_child holds the child open until the test
    // has its answer.
    int to_child[2], to_parent[2];
    ASSERT_EQ(::pipe(to_child), 0);
    ASSERT_EQ(::pipe(to_parent), 0);
    const pid_t impostor = ::fork();
    // setgid comes before setuid: once the uid is 65534, the process may no longer change its
    // group.
    if (impostor == 0) {
        ::setgid(65534);
        ::setuid(65534);
        VerdictInbox stolen;
        platform::MessageServer server(verdict_name, [&](const auto&, std::string m) { stolen.add(std::move(m)); });
        // Exit code 3 means it could not listen. The parent then reads end of file at the ready
        // step.
        if (!server.listen()) ::_exit(3);
        char go = 0;
        (void)!::write(to_parent[1], "r", 1);  // listening
        (void)!::read(to_child[0], &go, 1);    // wait until the test is done
        ::_exit(stolen.verdicts().empty() ? 0 : 1);
    }
    ::close(to_parent[1]);  // so a child that dies before it listens reads as end of file
    ::close(to_child[0]);
    char ready = 0;
    // Read returns 1 only if the child wrote its byte. It returns 0 if the child exited before
    // listening.
    ASSERT_EQ(::read(to_parent[0], &ready, 1), 1) << "the impostor could not listen";
    platform::MessageClient requests(daemon_.request_name(), nullptr);
    ASSERT_TRUE(requests.connect());
    ASSERT_TRUE(requests.write(infected + "|1") && requests.drain());
    // The refusal is logged; wait for it, then let the impostor report what it got.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // Poll the log every 20 ms until kPatience runs out, so the child is released only after the
    // daemon has refused it.
    while (daemon_.log().find("served by uid 65534") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_NE(daemon_.log().find("served by uid 65534"), std::string::npos) << daemon_.log();
    (void)!::write(to_child[1], "x", 1);
    ::close(to_child[1]);
    ::close(to_parent[0]);
    int status = 0;
    ::waitpid(impostor, &status, 0);
    // The child exits 0 only if its inbox stayed empty.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the impostor received a verdict";
}

TEST_F(Vams, AnotherUserLearnsNothingAboutFilesOnlyRootMayRead) {
    if (!test_support::is_root()) GTEST_SKIP() << "needs root to request as another uid";
    ::chmod(daemon_.dir().path().c_str(), 0755);
    // The content "abc" makes this file a content threat. Mode 0600 below leaves it readable only
    // by root.
    const auto secret = daemon_.file("secret.bin", "abc");  // infected by content, root only
    ::chmod(secret.c_str(), 0600);
    const auto open_file = daemon_.file("public.txt", "public");
    ::chmod(open_file.c_str(), 0644);
    // The requester must serve the verdict socket of uid 65534, the account run_as_unprivileged
    // switches to.
    const std::string request_name = daemon_.request_name(), verdict_name = daemon_.verdict_name(65534);
    const int result = test_support::run_as_unprivileged([&] {
        VerdictInbox inbox;
        platform::MessageServer verdicts(verdict_name, [&](const auto&, std::string m) { inbox.add(std::move(m)); });
        platform::MessageClient requests(request_name, nullptr);
        // Codes 2 and 3 separate setup failures from a wrong verdict, which returns 1.
        if (!verdicts.listen() || !requests.connect()) return 2;
        // One worker serves a user's requests in order: the answer about the public file comes
        // after whatever the secret one would have produced.
        requests.write(secret + "|1");
        // The public file is sent second. With one worker in order, its "ok" can only arrive after
        // anything the secret file produced.
        requests.write(open_file + "|1");
        requests.drain();
        if (!inbox.wait_for(1)) return 3;
        // A short wait after the first verdict so that a late second verdict would still fail the
        // comparison.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return inbox.verdicts() == std::vector<std::string>{"ok"} ? 0 : 1;
    });
    EXPECT_EQ(result, 0) << daemon_.log();
    // The daemon logs the refusal of the unreadable file instead of answering it.
    EXPECT_NE(daemon_.log().find("cannot read " + secret), std::string::npos);
}

TEST_F(Vams, ReloadsOnHangupAndStopsCleanly) {
    TestUser user(daemon_, ::getuid());
    ASSERT_TRUE(user.ready());
    const auto target = daemon_.file("target.bin", "abc");
    // The same content hash under a new name. Only a reloaded database answers Newer.Threat.
    daemon_.rewrite_signatures({std::string("Newer.Threat=") + kAbcMd5});
    ASSERT_EQ(::kill(daemon_.pid(), SIGHUP), 0);
    // The reload is asynchronous: ask until the new name answers.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // asked counts every request sent, so each wait_for waits for all answers so far, not just
    // one.
    std::size_t asked = 0;
    bool reloaded = false;
    while (!reloaded && std::chrono::steady_clock::now() < deadline) {
        ASSERT_TRUE(user.request(target + "|1"));
        ASSERT_TRUE(user.inbox().wait_for(++asked));
        // Only the newest verdict matters. Answers from before the reload still name
        // Content.Threat.
        reloaded = user.inbox().verdicts().back() == "Newer.Threat=" + target;
    }
    EXPECT_TRUE(reloaded) << daemon_.log();
    // stop must return exit status 0, and the pid file must be gone afterwards.
    EXPECT_EQ(daemon_.stop(), 0);
    EXPECT_NE(::access(daemon_.dir().file("vams.pid").c_str(), F_OK), 0) << "pid file left behind";
}

TEST_F(Vams, AFloodAgainstAPeerThatNeverReadsStaysBounded) {
    // A verdict socket that accepts but never reads, and a requester that floods.
    const int listener = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    const std::string name = daemon_.verdict_name(::getuid());
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address length is the offset of sun_path plus the name's bytes, with no terminating NUL
    // counted.
    std::memcpy(address.sun_path, name.data(), name.size());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address),
                     static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size())),
              0);
    ASSERT_EQ(::listen(listener, 4), 0);
    platform::MessageClient flood(daemon_.request_name(), nullptr);
    ASSERT_TRUE(flood.connect());
    const auto file = daemon_.file("f.txt", "x");
    // 3000 slashes after the file name still name the same file. Each request runs to over 3000
    // bytes.
    const std::string request = file + std::string(3000, '/') + "|1";  // long, still valid paths
    // Writing stops after 20000 requests, or earlier at the first try_write that fails.
    for (int i = 0; i < 20000 && flood.try_write(request); ++i) {}
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::ifstream status("/proc/" + std::to_string(daemon_.pid()) + "/status");
    std::string line;
    long rss_kib = -1;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) rss_kib = std::stol(line.substr(6));
    EXPECT_GT(rss_kib, 0);
    // 200 * 1024 kiB is a bound of 200 MiB on resident memory.
    EXPECT_LT(rss_kib, 200 * 1024) << "the daemon grew with the flood";
    EXPECT_EQ(daemon_.stop(), 0) << "a blocked peer kept the daemon from stopping";
    ::close(listener);
}

TEST(VamsStart, RefusesASocketNameAnotherProcessHoldsAndBadDatabases) {
    // The first daemon holds the instance's request socket.
    RunningDaemon first({}, {});
    ASSERT_TRUE(first.started()) << first.log();
    const auto second = test_support::run_program(
        {VAMS_PATH, "--foreground", "--instance", first.instance(), "--pidfile", first.dir().file("second.pid"),
         "--sigs", first.dir().file("signatures.vdb"), "--names", first.dir().file("names.vdb")});
    // A second daemon on the same instance must exit 1 rather than take over the socket.
    EXPECT_EQ(second.exit_code, 1);
    EXPECT_NE(second.err.find("cannot serve the request socket"), std::string::npos) << second.err;

    // A different instance name, so the failure comes only from the missing signature file.
    const auto missing =
        test_support::run_program({VAMS_PATH, "--foreground", "--instance", first.instance() + "-x", "--sigs",
                                   first.dir().file("none.vdb"), "--names", first.dir().file("names.vdb")});
    EXPECT_EQ(missing.exit_code, 1);
    EXPECT_NE(missing.err.find("none.vdb: File not found"), std::string::npos) << missing.err;
}

TEST(VamsStart, HelpAndBadArguments) {
    const auto help = test_support::run_program({VAMS_PATH, "--help"});
    EXPECT_EQ(help.exit_code, 0);
    EXPECT_NE(help.out.find("Usage: vams"), std::string::npos);
    // Each of these must exit with code 2: an unknown flag, zero or non-numeric workers, a max
    // file size of 0 or 1048577, and --sigs with no value.
    for (const std::vector<std::string>& args : {std::vector<std::string>{VAMS_PATH, "--bogus"},
                                                 {VAMS_PATH, "--workers", "0"},
                                                 {VAMS_PATH, "--workers", "x"},
                                                 {VAMS_PATH, "--max-file-size", "0"},
                                                 {VAMS_PATH, "--max-file-size", "1048577"},
                                                 {VAMS_PATH, "--sigs"}})
        EXPECT_EQ(test_support::run_program(args).exit_code, 2);
}

}  // namespace
}  // namespace vams_test
