#include "platform/message_client_link.h"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <utility>

namespace platform {
namespace {

// What a queued message costs against the throttle: its text and the queue entry that holds
// it, so a flood of tiny messages (a two-byte "ok") is bounded in memory as well as in bytes.
constexpr std::size_t kQueueEntryCost = 64;
std::size_t queued_cost(const std::string& text) {
    return text.size() + kQueueEntryCost;
}

// The link whose I/O thread this is, if any.
thread_local const ClientLink* tls_running = nullptr;

// Any of these means recvmsg() has something to say: a packet, the end, or an error.
constexpr short kReadable = POLLIN | POLLRDHUP | POLLHUP | POLLERR | POLLNVAL;

}  // namespace

ClientLink::ClientLink(UniqueFd socket, const PeerCredentials& server, MessageClient::MessageHandler on_message,
                       std::size_t max_message_bytes)
    : socket_(std::move(socket)),
      server_(server),
      on_message_(std::move(on_message)),
      joiner_(max_message_bytes),
      // One byte over the largest packet, so an oversized one arrives too long and breaks the
      // framing instead of being cut to a valid size.
      buffer_(kMaxChunkBytes + 1) {}

ClientLink::~ClientLink() {
    if (!thread_.joinable()) return;
    if (on_io_thread())
        thread_.detach();
    else
        thread_.join();
}

void ClientLink::start() {
    thread_ = std::thread([self = shared_from_this()] { self->run(); });
}

bool ClientLink::alive() const {
    std::lock_guard lock(mutex_);
    return alive_ && !stop_requested_;
}

bool ClientLink::enqueue(std::string text, Throttle throttle) {
    std::unique_lock lock(mutex_);
    if (queued_bytes_ > kWriteThrottleBytes) {
        if (throttle == Throttle::kRefuse) return false;
        // The I/O thread is the one that drains; waiting there would never end.
        if (!on_io_thread()) drained_.wait(lock, [this] { return queue_.empty() || !alive_; });
    }
    if (!alive_ || stop_requested_) return false;
    // A busy I/O thread looks at the queue when it finishes; only an idle one needs waking.
    const bool was_idle = queue_.empty();
    queued_bytes_ += queued_cost(text);
    queue_.push_back(std::move(text));
    lock.unlock();
    if (was_idle) wake_.notify();
    return true;
}

bool ClientLink::drain() {
    std::unique_lock lock(mutex_);
    if (!on_io_thread()) drained_.wait(lock, [this] { return queue_.empty() || !alive_; });
    return alive_ && queue_.empty();
}

bool ClientLink::wait_for_room(std::size_t limit, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    if (!on_io_thread()) {
        ++room_waiters_;
        room_limit_ = std::max(room_limit_, limit);
        drained_.wait_for(lock, timeout, [&] { return queue_.size() <= limit || !alive_; });
        if (--room_waiters_ == 0) room_limit_ = 0;
    }
    return queue_.size() <= limit;
}

std::size_t ClientLink::queued_messages() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void ClientLink::close() {
    {
        std::lock_guard lock(mutex_);
        stop_requested_ = true;
    }
    wake_.notify();
    if (on_io_thread()) return;
    std::lock_guard join(join_mutex_);
    if (thread_.joinable()) thread_.join();
}

bool ClientLink::on_io_thread() const {
    return tls_running == this;
}

void ClientLink::run() {
    tls_running = this;
    while (step()) {}
    end();
}

bool ClientLink::step() {
    const bool output = has_output();
    const short wanted = POLLIN | POLLRDHUP | (output ? POLLOUT : 0);
    pollfd fds[2] = {{socket_.get(), wanted, 0}, {wake_.fd(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) return errno == EINTR;
    if (fds[1].revents & POLLIN) {
        wake_.clear();
        std::lock_guard lock(mutex_);
        if (stop_requested_) return false;
    }
    const short events = fds[0].revents;
    if ((events & kReadable) && !receive()) return false;
    // A server on its way out gets nothing more, but what it sent before still gets read.
    if ((events & POLLOUT) && !(events & (POLLHUP | POLLRDHUP))) {
        // Everything queued goes while the socket takes it: one wake-up for many messages.
        do {
            if (!send_output()) return false;
        } while (next_packet_ >= packets_.size() && has_output());
    }
    return true;
}

// Takes the next queued message when the current one is out.
bool ClientLink::has_output() {
    if (next_packet_ < packets_.size()) return true;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty()) return false;
        sending_ = std::move(queue_.front());
        queue_.pop_front();
        queued_bytes_ -= queued_cost(sending_);
        if (queue_.size() <= room_limit_) drained_.notify_all();
    }
    packets_ = frame_packets(sending_);
    next_packet_ = 0;
    return true;
}

bool ClientLink::send_output() {
    while (next_packet_ < packets_.size()) {
        const auto sent = socket_io::send_packet(socket_.get(), packets_[next_packet_], socket_io::Wait::kNo);
        if (sent == socket_io::Sent::kWouldBlock) return true;
        if (sent == socket_io::Sent::kBroken) return false;
        ++next_packet_;
    }
    packets_.clear();
    sending_ = std::string();  // a large message should not stay in memory
    return true;
}

bool ClientLink::receive() {
    const auto got = socket_io::receive_packet(socket_.get(), buffer_, socket_io::Wait::kNo);
    if (got.what == socket_io::Received::kNothingYet) return true;
    if (got.what == socket_io::Received::kClosed) return false;
    const auto step = joiner_.push({buffer_.data(), got.size});
    if (step == FrameJoiner::Step::kBroken) return false;
    if (step == FrameJoiner::Step::kMessage) {
        std::string text = joiner_.take();
        if (!alive()) return false;  // disconnect() asked: deliver nothing more
        if (on_message_) on_message_(std::move(text));
    }
    return true;
}

// The server learns at once that we are gone, not when the last share of the link goes.
void ClientLink::end() {
    ::shutdown(socket_.get(), SHUT_RDWR);
    std::lock_guard lock(mutex_);
    alive_ = false;
    queue_.clear();
    queued_bytes_ = 0;
    drained_.notify_all();
}

}  // namespace platform
