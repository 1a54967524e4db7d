#include "platform/message_socket_io.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace platform::socket_io {

namespace {

// A connect() to a server whose backlog is full waits this long at most.
constexpr timeval kConnectTimeout{5, 0};

std::error_code last_error() {
    return {errno, std::system_category()};
}

// Abstract names only: they begin with '\0' and leave nothing on disk to go stale.
bool make_address(const std::string& name, sockaddr_un& address, socklen_t& length) {
    if (name.size() < 2 || name.front() != '\0' || name.size() > sizeof address.sun_path) return false;
    address = {};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, name.data(), name.size());
    length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + name.size());
    return true;
}

UniqueFd open_socket(int extra_flags, std::error_code& error) {
    UniqueFd socket(::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | extra_flags, 0));
    const int on = 1;
    if (!socket || ::setsockopt(socket.get(), SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0) {
        error = last_error();
        return {};
    }
    return socket;
}

// True when the packet came with credentials, which every real packet does on a socket with
// SO_PASSCRED; the end of the connection comes with none.
bool has_credentials(msghdr& message) {
    for (cmsghdr* c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c))
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) return true;
    return false;
}

}  // namespace

UniqueFd listen_on(const std::string& name, std::error_code& error) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!make_address(name, address, length)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    UniqueFd socket = open_socket(SOCK_NONBLOCK, error);
    if (!socket) return {};
    if (::bind(socket.get(), reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(socket.get(), SOMAXCONN) != 0) {
        error = last_error();
        return {};
    }
    return socket;
}

UniqueFd connect_to(const std::string& name, std::error_code& error, Wait wait) {
    sockaddr_un address;
    socklen_t length = 0;
    if (!make_address(name, address, length)) {
        error = std::make_error_code(std::errc::invalid_argument);
        return {};
    }
    // A Unix socket connects at once or not at all: non-blocking, a full backlog is EAGAIN.
    UniqueFd socket = open_socket(wait == Wait::kNo ? SOCK_NONBLOCK : 0, error);
    if (!socket) return {};
    // Bounds only the wait for a full backlog; the links never block in send() afterwards.
    ::setsockopt(socket.get(), SOL_SOCKET, SO_SNDTIMEO, &kConnectTimeout, sizeof kConnectTimeout);
    int result = 0;
    do {
        result = ::connect(socket.get(), reinterpret_cast<sockaddr*>(&address), length);
    } while (result != 0 && errno == EINTR);
    if (result != 0 ||
        (wait == Wait::kNo && ::fcntl(socket.get(), F_SETFL, ::fcntl(socket.get(), F_GETFL) & ~O_NONBLOCK) != 0)) {
        error = last_error();
        return {};
    }
    return socket;
}

UniqueFd accept_from(int listener, std::error_code& error) {
    UniqueFd socket(::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC));
    if (!socket && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED)
        error = last_error();
    return socket;
}

std::optional<PeerCredentials> peer_credentials(int socket) {
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(socket, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return {};
    return PeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

ReceiveResult receive_packet(int socket, std::span<char> buffer, Wait wait) {
    // Room for the credentials only: descriptors a peer tries to pass are discarded by the
    // kernel instead of landing in our descriptor table.
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
    iovec data{buffer.data(), buffer.size()};
    const int flags = MSG_CMSG_CLOEXEC | (wait == Wait::kNo ? MSG_DONTWAIT : 0);
    for (;;) {
        msghdr message{};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = ::recvmsg(socket, &message, flags);
        if (n > 0 || (n == 0 && has_credentials(message))) return {Received::kPacket, static_cast<std::size_t>(n)};
        if (n == 0) return {Received::kClosed};
        // ECONNRESET says the peer closed before reading all we sent; what it sent us is still
        // queued behind that report, so keep reading.
        if (errno == EINTR || errno == ECONNRESET) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return {Received::kNothingYet};
        return {Received::kClosed};
    }
}

Sent send_packet(int socket, std::string_view packet, Wait wait) {
    const int flags = MSG_NOSIGNAL | (wait == Wait::kNo ? MSG_DONTWAIT : 0);
    for (;;) {
        // A SEQPACKET send is all or nothing, so success means the whole packet.
        if (::send(socket, packet.data(), packet.size(), flags) >= 0) return Sent::kDone;
        if (errno == EINTR) continue;
        return errno == EAGAIN || errno == EWOULDBLOCK ? Sent::kWouldBlock : Sent::kBroken;
    }
}

WakeUp::WakeUp() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    if (!fd_) throw std::system_error(last_error(), "eventfd");
}

void WakeUp::notify() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(fd_.get(), &one, sizeof one);
}

void WakeUp::clear() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t ignored = ::read(fd_.get(), &count, sizeof count);
}

}  // namespace platform::socket_io
