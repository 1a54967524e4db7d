// Runs the real vams on private socket names and databases in a scratch folder, with a verdict
// socket served by the test, so tests see exactly what a user's program would.
#pragma once
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_client.h"
#include "platform/message_server.h"
#include "test_support/inbox.h"
#include "test_support/test_support.h"

namespace vams_test {

using test_support::kPatience;

inline constexpr const char* kAbcMd5 = "900150983CD24FB0D6963F7D28E17F72";  // MD5("abc")

// True once done() holds, asked every 10 ms for at most kPatience.
bool wait_until(const std::function<bool()>& done);

// Verdicts that reached a verdict socket, in arrival order.
class VerdictInbox : public test_support::Inbox {
public:
    std::vector<std::string> verdicts() const { return messages(); }
};

// The two database files as bytes.
struct DatabaseFiles {
    DatabaseFiles(std::string signature_bytes, std::string name_bytes)
        : signatures(std::move(signature_bytes)), names(std::move(name_bytes)) {}
    std::string signatures;
    std::string names;
};

class RunningDaemon {
public:
    // Writes the databases (records "Name=key") and starts vams with the extra arguments.
    RunningDaemon(const std::vector<std::string>& signature_records, const std::vector<std::string>& name_records,
                  const std::vector<std::string>& extra_args = {});
    RunningDaemon(const DatabaseFiles& files, const std::vector<std::string>& extra_args = {});
    ~RunningDaemon();  // SIGTERM, then SIGKILL if it does not go
    RunningDaemon(const RunningDaemon&) = delete;
    RunningDaemon& operator=(const RunningDaemon&) = delete;

    bool started() const { return started_; }
    pid_t pid() const { return pid_; }
    const std::string& instance() const { return instance_; }
    std::string request_name() const;
    std::string verdict_name(uid_t uid) const;
    const test_support::TempDir& dir() const { return dir_; }
    std::string file(const std::string& name, const std::string& content) const;
    std::string log() const;  // what vams wrote to standard error
    // True once vams.pid in dir() holds pid() (waits at most kPatience).
    bool wait_for_pid_file() const;

    // Sends SIGTERM and waits; the exit status, or -1 when it had to be killed.
    int stop();
    void rewrite_signatures(const std::vector<std::string>& records) const;
    // Replaces vam.ini in dir(), the server's data folder.
    void write_settings(const std::string& text) const;

private:
    test_support::TempDir dir_;
    std::string instance_;
    pid_t pid_ = -1;
    bool started_ = false;
};

// A user's side of the link: a verdict socket and a request connection.
class TestUser {
public:
    explicit TestUser(const RunningDaemon& daemon, uid_t uid);
    bool ready() const { return ready_; }
    bool request(const std::string& text);
    VerdictInbox& inbox() { return inbox_; }

private:
    VerdictInbox inbox_;
    platform::MessageServer verdicts_;
    platform::MessageClient requests_;
    bool ready_ = false;
};

// Who a child process runs as: its uid, primary group and supplementary groups.
struct Account {
    uid_t uid = 65534;
    gid_t gid = 65534;
    std::vector<gid_t> groups;
};

// Runs body in a forked child that runs as account and returns body's result, or -1 when the
// child could not switch or crashed. Needs root.
int run_as(const Account& account, const std::function<int()>& body);

// A child running as account that does its part (setup, true when done) and then holds on to
// whatever it made - sockets, connections - until this object is destroyed. Needs root.
class HeldChild {
public:
    HeldChild(const Account& account, const std::function<bool()>& setup);
    ~HeldChild();  // lets the child go and reaps it
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;  // closing it lets the child go
    bool ready_ = false;
};

// A user's whole exchange, for a child process: serves the verdict socket of its uid, sends
// each request and waits until `expected` verdicts came (default: one per request). The
// verdicts, or nullopt when some did not come within kPatience.
std::optional<std::vector<std::string>> exchange(const std::string& request_name, const std::string& verdict_name,
                                                 const std::vector<std::string>& requests,
                                                 std::optional<std::size_t> expected = std::nullopt);

// A SEQPACKET connection made with the system calls alone, for crafted packets.
int raw_connect(const std::string& abstract_name);
bool raw_send(int fd, const std::string& packet);
// True when the peer closed the connection within kPatience.
bool raw_wait_closed(int fd);

}  // namespace vams_test
