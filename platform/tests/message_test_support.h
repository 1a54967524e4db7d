// Helpers for the message socket tests: private socket names, a bare SEQPACKET peer that
// crafts and observes packets on its own, and thread-safe collectors with bounded waits.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/message_server.h"
#include "platform/message_socket.h"
#include "test_support/inbox.h"

namespace message_test {

using test_support::kPatience;

// The two markers, written out byte by byte from the format rather than taken from the
// library: a 32-bit little-endian 16, "MAGC", the kind, "MAGC".
inline const std::string kStartMarker{'\x10', 0, 0, 0, 'M', 'A', 'G', 'C', 'S', 'T', 'M', 'B', 'M', 'A', 'G', 'C'};
inline const std::string kEndMarker{'\x10', 0, 0, 0, 'M', 'A', 'G', 'C', 'E', 'T', 'M', 'B', 'M', 'A', 'G', 'C'};

// An abstract name no other test, process or parallel run uses.
std::string private_name(std::string_view tag);

// Bytes that differ from their neighbours and from the same offset in every other chunk, so a
// lost, doubled or reordered chunk shows.
std::string pattern(std::size_t size, unsigned seed = 0);

// Polls predicate until it holds; false after kPatience.
bool eventually(const std::function<bool()>& predicate);

// A bare SEQPACKET socket with SO_PASSCRED, written against the system calls directly so the
// wire format is checked by code that shares nothing with the library's.
class RawPeer {
public:
    enum class Got { kPacket, kClosed, kTimedOut };
    struct Packet {
        Got got;
        std::string bytes;
    };

    static RawPeer listening(const std::string& name);
    static RawPeer connected(const std::string& name);  // invalid() when connect() failed

    RawPeer(RawPeer&& other) noexcept;
    RawPeer& operator=(RawPeer&& other) noexcept;
    RawPeer(const RawPeer&) = delete;  // owns its socket
    RawPeer& operator=(const RawPeer&) = delete;
    ~RawPeer();

    bool valid() const { return fd_ >= 0; }
    RawPeer accept();  // invalid() when nobody connected within kPatience
    bool send(std::string_view packet);
    Packet receive();  // waits at most kPatience
    // Reads and discards until the end of the connection; false when it has not come.
    bool wait_closed();
    void close();

private:
    explicit RawPeer(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// An inbox that message servers and clients hand their messages to.
class Inbox : public test_support::Inbox {
public:
    platform::MessageServer::MessageHandler server_handler();
    std::function<void(std::string)> client_handler();
};

// A one-way door for callbacks to wait at; waiting gives up after kPatience.
class Gate {
public:
    void open();
    bool wait();

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

// Opens a gate when leaving scope, so callbacks waiting at it end before their server does:
// declare it after the server it protects.
class GateOpener {
public:
    explicit GateOpener(Gate& gate) : gate_(gate) {}
    ~GateOpener() { gate_.open(); }
    GateOpener(const GateOpener&) = delete;
    GateOpener& operator=(const GateOpener&) = delete;

private:
    Gate& gate_;
};

}  // namespace message_test
