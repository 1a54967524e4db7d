/*
 * Splits outgoing texts into SEQPACKET packets and joins incoming packets back into texts. The
 * sender walks the views from frame_packets in order. A FrameJoiner, one per connection, takes
 * each packet through push, and take hands out each finished text.
 */
#include "platform/message_framing.h"

#include <utility>

namespace platform {

namespace {

bool is_marker(std::string_view packet) {
    return packet == kFrameStart || packet == kFrameEnd;
}

}  // namespace

std::vector<std::string_view> frame_packets(std::string_view text) {
    // An empty text goes as one empty packet. A 65,535-byte text goes as four packets: start,
    // 65,534 bytes, 1 byte, end.
    if (text.size() < kFramingThreshold && !is_marker(text)) return {text};
    std::vector<std::string_view> packets{kFrameStart};
    while (!text.empty()) {
        std::string_view piece = text.substr(0, kMaxChunkBytes);
        text.remove_prefix(piece.size());
        // Only the last piece can be 16 bytes long. One equal to a marker goes as its first 15
        // bytes and then its last byte.
        if (is_marker(piece)) {
            packets.push_back(piece.substr(0, piece.size() - 1));
            piece.remove_prefix(piece.size() - 1);
        }
        packets.push_back(piece);
    }
    packets.push_back(kFrameEnd);
    return packets;
}

FrameJoiner::FrameJoiner(std::size_t max_message_bytes) : max_message_bytes_(max_message_bytes) {}

FrameJoiner::Step FrameJoiner::push(std::string_view packet) {
    if (broken_ || packet.size() > kMaxChunkBytes) return fail();
    if (packet == kFrameStart) {
        if (inside_frame_) return fail();
        inside_frame_ = true;
        // Start clears any leftover text, so a start followed at once by an end yields an empty
        // message.
        text_.clear();
        return Step::kIncomplete;
    }
    if (packet == kFrameEnd) {
        if (!inside_frame_) return fail();
        inside_frame_ = false;
        return Step::kMessage;
    }
    const std::size_t held = inside_frame_ ? text_.size() : 0;
    // Every accepted packet keeps held within the limit, so the subtraction cannot wrap. The frame
    // fails on the packet that would take it past the limit.
    if (packet.size() > max_message_bytes_ - held) return fail();
    // An unframed packet is a whole message on its own.
    if (!inside_frame_) {
        text_.assign(packet);
        return Step::kMessage;
    }
    text_.append(packet);
    return Step::kIncomplete;
}

std::string FrameJoiner::take() {
    // Moves the text out and leaves the joiner empty for the next message.
    return std::exchange(text_, {});
}

FrameJoiner::Step FrameJoiner::fail() {
    broken_ = true;
    text_.clear();
    return Step::kBroken;
}

}  // namespace platform
