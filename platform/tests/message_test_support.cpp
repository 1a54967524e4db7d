/*
 * Builds the helpers for the socket tests: names in the Linux abstract namespace, fixed byte
 * patterns, and RawPeer, which drives an AF_UNIX SOCK_SEQPACKET socket with bare system calls.
 * RawPeer owns one descriptor, hands it on by swapping in -1, and closes it when destroyed. The
 * factories and accept() return a peer with fd -1 when a call fails, so callers check valid().
 * accept() and receive() first wait with poll, and eventually() and Gate::wait() stop after
 * kPatience, so these steps cannot hang a test.
 */
#include "platform/tests/message_test_support.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <utility>

namespace message_test {

namespace {

// poll() takes its timeout as an int count of milliseconds, so kPatience is converted once here.
constexpr int kPatienceMs = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(kPatience).count());

// The length counts the name's bytes and no terminator, so a name that starts with '\0' is used
// byte for byte as an abstract address. The name must fit in sun_path.
sockaddr_un address_of(const std::string& name, socklen_t& length) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return address;
}

int open_socket() {
    const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    // With SO_PASSCRED the kernel attaches credentials to every packet read. receive() relies on
    // them to tell an empty packet from the end of the connection.
    const int on = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_PASSCRED, &on, sizeof on);
    return fd;
}

// Gives true only when poll reports the one fd within kPatienceMs. A timeout (0) and an error (-1)
// both give false.
bool wait_readable(int fd) {
    pollfd ready{fd, POLLIN, 0};
    return ::poll(&ready, 1, kPatienceMs) == 1;
}

}  // namespace

std::string private_name(std::string_view tag) {
    static std::atomic<int> counter{0};
    return std::string(1, '\0') + "varnolex-test/" + std::to_string(::getpid()) + "/" + std::to_string(counter++) +
           "/" + std::string(tag);
}

std::string pattern(std::size_t size, unsigned seed) {
    std::string bytes(size, '\0');
    // With seed 0, bytes 0, 1 and 2 are 0, 7 and 14, and byte 256 is (1792 + 1) % 251 = 36.
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 256 + seed) % 251);
    return bytes;
}

bool eventually(const std::function<bool()>& predicate) {
    // The predicate is tried before the deadline is checked, so one that already holds returns
    // true without sleeping.
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (!predicate()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

RawPeer RawPeer::listening(const std::string& name) {
    RawPeer peer(open_socket());
    socklen_t length = 0;
    const sockaddr_un address = address_of(name, length);
    if (::bind(peer.fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0 || ::listen(peer.fd_, 8) != 0)
        peer.close();
    return peer;
}

RawPeer RawPeer::connected(const std::string& name) {
    RawPeer peer(open_socket());
    socklen_t length = 0;
    const sockaddr_un address = address_of(name, length);
    if (::connect(peer.fd_, reinterpret_cast<const sockaddr*>(&address), length) != 0) peer.close();
    return peer;
}

RawPeer::RawPeer(RawPeer&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

RawPeer& RawPeer::operator=(RawPeer&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

RawPeer::~RawPeer() {
    close();
}

RawPeer RawPeer::accept() {
    // The wait makes sure a connection is already pending before accept4 runs. A failed accept4
    // returns -1, which becomes an invalid peer.
    if (!wait_readable(fd_)) return RawPeer(-1);
    return RawPeer(::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC));
}

bool RawPeer::send(std::string_view packet) {
    // MSG_NOSIGNAL turns a send to a closed peer into an error return instead of SIGPIPE.
    return ::send(fd_, packet.data(), packet.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(packet.size());
}

// The empty packet and the end of the connection both read as 0 bytes; only the packet comes
// with credentials.
RawPeer::Packet RawPeer::receive() {
    if (!wait_readable(fd_)) return {Got::kTimedOut, {}};
    std::string bytes(1 << 20, '\0');
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec data{bytes.data(), bytes.size()};
    msghdr message{};
    message.msg_iov = &data;
    message.msg_iovlen = 1;
    message.msg_control = control;
    message.msg_controllen = sizeof control;
    const ssize_t n = ::recvmsg(fd_, &message, 0);
    // A 0-byte read without a control message is the end of the connection. A 0-byte read with
    // credentials is an empty packet.
    if (n < 0 || (n == 0 && CMSG_FIRSTHDR(&message) == nullptr)) return {Got::kClosed, {}};
    bytes.resize(static_cast<std::size_t>(n));
    return {Got::kPacket, std::move(bytes)};
}

bool RawPeer::wait_closed() {
    for (;;) {
        const Got got = receive().got;
        // Packets are read and dropped. A timeout before the end of the connection gives false.
        if (got != Got::kPacket) return got == Got::kClosed;
    }
}

void RawPeer::close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

platform::MessageServer::MessageHandler Inbox::server_handler() {
    // The handler captures this, so the Inbox must outlive every server that can still call it.
    return [this](const std::shared_ptr<platform::ServerConnection>&, std::string message) { add(std::move(message)); };
}

std::function<void(std::string)> Inbox::client_handler() {
    return [this](std::string message) { add(std::move(message)); };
}

void Gate::open() {
    // open_ is set under the mutex, so a waiter cannot test it and then miss the notify.
    std::lock_guard lock(mutex_);
    open_ = true;
    opened_.notify_all();
}

bool Gate::wait() {
    std::unique_lock lock(mutex_);
    return opened_.wait_for(lock, kPatience, [this] { return open_; });
}

}  // namespace message_test
