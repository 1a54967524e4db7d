// The wire format of the message links: one SEQPACKET packet per text, and long texts carried
// as a start marker, chunks of at most kMaxChunkBytes, and an end marker.
//
// Texts are bare bytes: no length prefix, no terminator; the packet boundary is the only one.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Texts this long or longer travel framed; shorter ones travel as one packet.
inline constexpr std::size_t kFramingThreshold = 65'535;
// The largest data packet: a whole short text, or one chunk of a framed text.
inline constexpr std::size_t kMaxChunkBytes = 65'534;
// A joined text larger than this drops the connection, so a peer cannot make us buffer
// without bound.
inline constexpr std::size_t kDefaultMaxMessageBytes = 16 * 1024 * 1024;

// Markers: the 32-bit little-endian length 16, "MAGC", the kind, "MAGC". A 16-byte packet that
// differs from both in any byte is ordinary data.
inline constexpr std::string_view kFrameStart{"\x10\0\0\0MAGCSTMBMAGC", 16};
inline constexpr std::string_view kFrameEnd{"\x10\0\0\0MAGCETMBMAGC", 16};

// The packets that carry text, in sending order; views into text and into the markers, valid
// while text is. No data packet ever equals a marker: a piece that would (only a 16-byte one
// can) goes as two pieces, and a short text equal to a marker goes framed, because sent alone
// it would read as framing and break the connection.
std::vector<std::string_view> frame_packets(std::string_view text);

// Turns the packets of one connection back into whole texts. Anything that breaks the framing
// leaves the joiner broken for good: the connection carrying it must be dropped, and the
// partial text is never handed out.
class FrameJoiner {
public:
    enum class Step { kIncomplete, kMessage, kBroken };

    explicit FrameJoiner(std::size_t max_message_bytes = kDefaultMaxMessageBytes);

    Step push(std::string_view packet);
    // The text completed by the last push that returned kMessage.
    std::string take();

private:
    Step fail();

    std::size_t max_message_bytes_;
    bool inside_frame_ = false;
    bool broken_ = false;
    std::string text_;
};

}  // namespace platform
