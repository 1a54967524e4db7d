/*
 * Escapes text one byte or one UTF-8 sequence at a time: printable ASCII passes unchanged and
 * backslashes are doubled. For bytes at 0x80 and above, utf8_sequence_length decides whether they
 * start a well-formed sequence, which is kept whole unless it encodes a C1 control, or are escaped
 * singly.
 */
#include "platform/escaped_text.h"

#include "platform/utf8_sequence.h"

namespace platform {
namespace {

void append_hex(std::string& out, unsigned char byte) {
    constexpr char kDigits[] = "0123456789ABCDEF";
    out += "\\x";
    // High nibble first, then low nibble: byte 0x1B becomes \x1B.
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

// U+0080 to U+009F, the C1 controls, encoded.
bool is_c1_control(std::string_view sequence) {
    // U+0080..U+009F are encoded as C2 80..C2 9F; C2 A0 (U+00A0) is already a printable character
    // and stays.
    return sequence.size() == 2 && static_cast<unsigned char>(sequence[0]) == 0xC2 &&
           static_cast<unsigned char>(sequence[1]) < 0xA0;
}

}  // namespace

std::string escape_control_characters(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
            ++i;
        } else if (byte >= 0x20 && byte < 0x7F) {
            out += static_cast<char>(byte);
            ++i;
        } else if (const std::size_t length = byte < 0x80 ? 0 : utf8_sequence_length(text.substr(i)); length == 0) {
            append_hex(out, byte);  // C0, DEL, or a byte that starts no well-formed sequence
            ++i;
        } else {
            const std::string_view sequence = text.substr(i, length);
            if (is_c1_control(sequence)) {
                for (const char c : sequence) append_hex(out, static_cast<unsigned char>(c));
            } else {
                out.append(sequence);
            }
            i += length;
        }
    }
    return out;
}

}  // namespace platform
