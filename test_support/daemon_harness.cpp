/*
 * Starts the real vams as a child process in a scratch folder with its own databases, settings and
 * instance name, and gives tests the user's side of its sockets. RunningDaemon writes the files,
 * forks and execs vams with standard error sent to vams.log. It counts the daemon started once the
 * request socket accepts a connection, and stop or the destructor ends it with SIGTERM, then
 * SIGKILL. TestUser and exchange serve a verdict socket and send requests, and run_as and
 * HeldChild run code in a child switched to another account. The raw_ functions craft packets with
 * bare system calls, and each wait is bounded by kPatience.
 */
#include "test_support/daemon_harness.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "engine/src/db_writer.h"
#include "platform/message_socket.h"
#include "platform/text_file.h"

namespace vams_test {

namespace {

// The process id plus a per-process counter gives each daemon distinct socket names, both between
// tests in one run and between test processes running at once.
std::string next_instance() {
    static std::atomic<int> counter{0};
    return "vams-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++);
}

}  // namespace

bool wait_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the deadline, so a condition met during the final sleep still counts.
    return done();
}

RunningDaemon::RunningDaemon(const std::vector<std::string>& signature_records,
                             const std::vector<std::string>& name_records, const std::vector<std::string>& extra_args)
    : RunningDaemon(DatabaseFiles{engine::encode_database(signature_records), engine::encode_database(name_records)},
                    extra_args) {}

RunningDaemon::RunningDaemon(const DatabaseFiles& files, const std::vector<std::string>& extra_args)
    : instance_(next_instance()) {
    test_support::write_file(dir_.file("signatures.vdb"), files.signatures);
    test_support::write_file(dir_.file("names.vdb"), files.names);
    // A data folder of its own, whose settings leave real-time protection off unless a test asks:
    // a server run as root must not watch the machine's disks for a test of something else.
    write_settings("[Settings]\nRealtimeProtection=0\n");
    std::vector<std::string> args{VAMS_PATH,   "--foreground",         "--instance", instance_,
                                  "--pidfile", dir_.file("vams.pid"),  "--sigs",     dir_.file("signatures.vdb"),
                                  "--names",   dir_.file("names.vdb"), "--data",     dir_.path()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    const std::string log_path = dir_.file("vams.log");
    pid_ = ::fork();
    if (pid_ == 0) {
        // In the child, standard error goes to vams.log so that log() can read it; a failed exec
        // exits with 127.
        const int log = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 2);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    // Up once the request socket takes connections; a daemon that exits first did not start.
    bool exited = false;
    started_ = wait_until([&] {
                   // Reaping the child here tells a daemon that already exited from one still
                   // starting. exited ends the wait at once and makes started_ false.
                   if (::waitpid(pid_, nullptr, WNOHANG) == pid_) return exited = true;
                   const int fd = raw_connect(request_name());
                   if (fd >= 0) ::close(fd);
                   return fd >= 0;
               }) &&
               !exited;
    // pid_ -1 keeps the destructor from signalling or waiting for a process already reaped.
    if (exited) pid_ = -1;
}

RunningDaemon::~RunningDaemon() {
    if (pid_ > 0) stop();
}

std::string RunningDaemon::request_name() const {
    return platform::request_socket_name(instance_);
}
std::string RunningDaemon::verdict_name(uid_t uid) const {
    return platform::verdict_socket_name(uid, instance_);
}

std::string RunningDaemon::file(const std::string& name, const std::string& content) const {
    test_support::write_file(dir_.file(name), content);
    return dir_.file(name);
}

std::string RunningDaemon::log() const {
    return test_support::read_file(dir_.file("vams.log"));
}

bool RunningDaemon::wait_for_pid_file() const {
    const std::string expected = std::to_string(pid_) + "\n";
    return wait_until([&] { return test_support::read_file(dir_.file("vams.pid")) == expected; });
}

void RunningDaemon::write_settings(const std::string& text) const {
    platform::replace_file(dir_.file("vam.ini"), text);  // whole, as the settings page writes it
}

void RunningDaemon::rewrite_signatures(const std::vector<std::string>& records) const {
    engine::write_database_file(dir_.file("signatures.vdb"), records);
}

int RunningDaemon::stop() {
    if (pid_ <= 0) return -1;
    ::kill(pid_, SIGTERM);
    int status = 0;
    // status is filled only when waitpid reaps the child inside wait_until.
    const bool exited = wait_until([&] { return ::waitpid(pid_, &status, WNOHANG) == pid_; });
    if (!exited) {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, &status, 0);
    }
    pid_ = -1;
    // -1 also when the daemon ended by a signal rather than by exiting.
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TestUser::TestUser(const RunningDaemon& daemon, uid_t uid)
    : verdicts_(daemon.verdict_name(uid), [this](const std::shared_ptr<platform::ServerConnection>&,
                                                 std::string message) { inbox_.add(std::move(message)); }),
      requests_(daemon.request_name(), nullptr) {
    // ready only when the verdict socket listens and the request connection is made.
    ready_ = verdicts_.listen() && requests_.connect();
}

bool TestUser::request(const std::string& text) {
    return requests_.write(text) && requests_.drain();
}

int run_as(const Account& account, const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        // setgroups and setgid come before setuid, because once the uid is no longer root the
        // process may not change its groups. Exit code 125 marks a failed switch.
        if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
            ::setuid(account.uid) != 0)
            ::_exit(125);
        ::_exit(body());
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child) return -1;
    // A body that itself returns 125 is read as a failed switch and gives -1.
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 125) return -1;
    return WEXITSTATUS(status);
}

HeldChild::HeldChild(const Account& account, const std::function<bool()>& setup) {
    int to_child[2], to_parent[2];
    // O_CLOEXEC keeps the pipe ends out of any program later exec'd from either process.
    if (::pipe2(to_child, O_CLOEXEC) != 0) return;
    if (::pipe2(to_parent, O_CLOEXEC) != 0) {
        ::close(to_child[0]);
        ::close(to_child[1]);
        return;
    }
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(to_child[1]);
        ::close(to_parent[0]);
        if (::setgroups(account.groups.size(), account.groups.data()) != 0 || ::setgid(account.gid) != 0 ||
            ::setuid(account.uid) != 0 || !setup())
            ::_exit(1);
        (void)!::write(to_parent[1], "r", 1);
        char go = 0;
        (void)!::read(to_child[0], &go, 1);  // end of file once the parent lets go
        ::_exit(0);
    }
    ::close(to_child[0]);
    ::close(to_parent[1]);
    release_ = to_child[1];
    char ready = 0;
    // If the switch or setup failed, the child exits with its write end closed, so read returns 0
    // and ready_ stays false. A failed fork leaves pid_ at -1 and ready_ false.
    ready_ = pid_ > 0 && ::read(to_parent[0], &ready, 1) == 1;  // end of file when setup failed
    ::close(to_parent[0]);
}

HeldChild::~HeldChild() {
    // Closing release_ first wakes the child's read with end of file, so the waitpid after it
    // returns.
    if (release_ >= 0) ::close(release_);
    if (pid_ > 0) ::waitpid(pid_, nullptr, 0);
}

std::optional<std::vector<std::string>> exchange(const std::string& request_name, const std::string& verdict_name,
                                                 const std::vector<std::string>& requests,
                                                 std::optional<std::size_t> expected) {
    VerdictInbox inbox;
    platform::MessageServer verdicts(verdict_name, [&](const auto&, std::string m) { inbox.add(std::move(m)); });
    platform::MessageClient client(request_name, nullptr);
    // The verdict socket listens before any request is sent, so a verdict for an early request has
    // somewhere to arrive.
    if (!verdicts.listen() || !client.connect()) return std::nullopt;
    for (const auto& request : requests)
        if (!client.write(request)) return std::nullopt;
    // Waits for expected verdicts, one per request by default; a failed drain or a verdict that
    // does not come gives nullopt.
    if (!client.drain() || !inbox.wait_for(expected.value_or(requests.size()))) return std::nullopt;
    return inbox.verdicts();
}

int raw_connect(const std::string& abstract_name) {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, abstract_name.data(), abstract_name.size());
    // The name is copied without a terminator, and the address length counts only its bytes, as an
    // abstract socket name is addressed.
    const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + abstract_name.size());
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool raw_send(int fd, const std::string& packet) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error instead of SIGPIPE; a short send
    // counts as failure.
    return ::send(fd, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

bool raw_wait_closed(int fd) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    char buffer[65536];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{fd, POLLIN | POLLRDHUP, 0};
        // Polls in 100 ms steps until kPatience runs out.
        if (::poll(&p, 1, 100) <= 0) continue;
        if (p.revents & (POLLHUP | POLLRDHUP | POLLERR)) return true;
        // Pending data is read and dropped so it does not keep poll reporting readable; a receive
        // error other than EAGAIN counts as closed.
        if (::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT) < 0 && errno != EAGAIN) return true;
    }
    return false;
}

}  // namespace vams_test
