#include "platform/json_text.h"

#include <charconv>

#include "platform/utf8_sequence.h"

namespace platform {
namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned value) {
    out += "\\u";
    for (int shift = 12; shift >= 0; shift -= 4) out += kHexDigits[(value >> shift) & 0xF];
}

// Encodes a code point as one to four UTF-8 bytes. Callers pass at most 0x10FFFF, the largest a
// surrogate pair can form, and never a surrogate itself.
void append_utf8(std::string& out, std::uint32_t code) {
    if (code < 0x80) {
        out += static_cast<char>(code);
    } else if (code < 0x800) {
        out += static_cast<char>(0xC0 | (code >> 6));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += static_cast<char>(0xE0 | (code >> 12));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code >> 18));
        out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code & 0x3F));
    }
}

}  // namespace

std::string json_quoted(std::string_view text) {
    std::string out;
    // Room for the common case of no escapes plus the two quotes; escapes only make the string
    // longer.
    out.reserve(text.size() + 2);
    out += '"';
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8_sequence_length(text.substr(i));
        if (length == 0) {
            append_unicode_escape(out, 0xDC00 | byte);  // a stray byte, kept
            ++i;
            continue;
        }
        if (byte == '"' || byte == '\\') {
            out += '\\';
            out += static_cast<char>(byte);
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7F) {
            append_unicode_escape(out, byte);
        } else if (length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            append_unicode_escape(out, static_cast<unsigned char>(text[i + 1]));  // C1 control
        } else {
            // Everything else, including multi-byte characters, is copied unchanged, all length
            // bytes at once.
            out.append(text.substr(i, length));
        }
        i += length;
    }
    out += '"';
    return out;
}

std::optional<std::int64_t> JsonValue::integer() const {
    if (kind_ != Kind::Number) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text_.data(), text_.data() + text_.size(), value);
    // from_chars stops at a '.', 'e' or 'E', so "1.5" and "1e3" leave end short of the text and
    // give nothing. A value beyond int64 gives result_out_of_range and also nothing.
    if (error != std::errc() || end != text_.data() + text_.size()) return std::nullopt;
    return value;
}

const JsonValue* JsonValue::member(std::string_view name) const {
    for (const auto& [key, value] : members_)
        if (key == name) return &value;
    return nullptr;
}

// Recursive descent over the text; every method returns false at the first fault.
class JsonReader {
public:
    explicit JsonReader(std::string_view text) : text_(text) {}

    // Blanks may follow the value, but anything else makes the parse fail, so "1 2" and "{}x" are
    // refused.
    std::optional<JsonValue> read_whole() {
        JsonValue value;
        if (!read_value(value, 0)) return std::nullopt;
        skip_blanks();
        if (at_ != text_.size()) return std::nullopt;
        return value;
    }

private:
    // The top value is read at depth 0 and each member or item one level deeper. A value at depth
    // 64 is refused, which bounds the recursion.
    static constexpr int kMaxDepth = 64;

    bool more() const { return at_ < text_.size(); }
    char peek() const { return text_[at_]; }
    void skip_blanks() {
        while (more() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r')) ++at_;
    }
    // Skips blanks before looking, unlike take_word, which runs right after peek() has seen the
    // word's first letter.
    bool take(char c) {
        skip_blanks();
        if (!more() || peek() != c) return false;
        ++at_;
        return true;
    }
    bool take_word(std::string_view word) {
        // substr stops at the end of the text, so a word cut short by the end compares unequal
        // instead of reading past it.
        if (text_.substr(at_, word.size()) != word) return false;
        at_ += word.size();
        return true;
    }

    bool read_value(JsonValue& value, int depth) {
        if (depth >= kMaxDepth) return false;
        skip_blanks();
        if (!more()) return false;
        // The first character picks the kind. Anything unmatched falls to read_number, which fails
        // on anything but '-' or a digit, so "[1,]" fails there.
        switch (peek()) {
            case '{':
                value.kind_ = JsonValue::Kind::Object;
                return read_object(value, depth);
            case '[':
                value.kind_ = JsonValue::Kind::Array;
                return read_array(value, depth);
            case '"':
                value.kind_ = JsonValue::Kind::String;
                return read_string(value.text_);
            case 't':
                value.kind_ = JsonValue::Kind::Boolean;
                value.boolean_ = true;
                return take_word("true");
            case 'f':
                value.kind_ = JsonValue::Kind::Boolean;
                return take_word("false");
            // null keeps the default kind, Null.
            case 'n':
                return take_word("null");
            default:
                value.kind_ = JsonValue::Kind::Number;
                return read_number(value.text_);
        }
    }

    bool read_object(JsonValue& value, int depth) {
        ++at_;
        // Steps over the '{' that read_value peeked at; take then accepts an empty object with
        // blanks inside.
        if (take('}')) return true;
        do {
            skip_blanks();
            std::string key;
            if (!more() || peek() != '"' || !read_string(key) || !take(':')) return false;
            JsonValue member;
            if (!read_value(member, depth + 1)) return false;
            value.members_.emplace_back(std::move(key), std::move(member));
        } while (take(','));
        return take('}');
    }

    bool read_array(JsonValue& value, int depth) {
        ++at_;
        if (take(']')) return true;
        do {
            JsonValue item;
            if (!read_value(item, depth + 1)) return false;
            value.items_.push_back(std::move(item));
        } while (take(','));
        return take(']');
    }

    // Accepts -?digits(.digits)?([eE][+-]?digits)? and keeps the text as written; integer()
    // converts it later.
    bool read_number(std::string& out) {
        const std::size_t start = at_;
        const auto digits = [&] {
            const std::size_t first = at_;
            while (more() && peek() >= '0' && peek() <= '9') ++at_;
            return at_ > first;
        };
        if (more() && peek() == '-') ++at_;
        if (!digits()) return false;
        // The comma expression steps past the '.' and then requires a digit, so "1." fails.
        if (more() && peek() == '.' && (++at_, !digits())) return false;
        if (more() && (peek() == 'e' || peek() == 'E')) {
            ++at_;
            if (more() && (peek() == '+' || peek() == '-')) ++at_;
            if (!digits()) return false;
        }
        out.assign(text_.substr(start, at_ - start));
        return true;
    }

    bool read_hex4(unsigned& value) {
        // Four characters must remain before any is read, so the loop never indexes past the end.
        if (text_.size() - at_ < 4) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[at_++];
            value <<= 4;
            if (c >= '0' && c <= '9')
                value |= static_cast<unsigned>(c - '0');
            else if (c >= 'a' && c <= 'f')
                value |= static_cast<unsigned>(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                value |= static_cast<unsigned>(c - 'A' + 10);
            else
                return false;
        }
        return true;
    }

    // After "\u": one character, a surrogate pair, or a lone \uDC80-\uDCFF standing for a byte.
    bool read_unicode_escape(std::string& out) {
        unsigned first = 0;
        if (!read_hex4(first)) return false;
        if (first >= 0xD800 && first <= 0xDBFF) {
            unsigned second = 0;
            if (!take_word("\\u") || !read_hex4(second) || second < 0xDC00 || second > 0xDFFF) return false;
            append_utf8(out, 0x10000 + ((first - 0xD800) << 10) + (second - 0xDC00));
        } else if (first >= 0xDC80 && first <= 0xDCFF) {
            out += static_cast<char>(first & 0xFF);
        } else if (first >= 0xDC00 && first <= 0xDFFF) {
            return false;
        } else {
            append_utf8(out, first);
        }
        return true;
    }

    bool read_string(std::string& out) {
        ++at_;
        while (more()) {
            const char c = text_[at_++];
            if (c == '"') return true;
            // Raw control bytes must be escaped in JSON. Raw bytes of 0x80 and up are copied
            // without any UTF-8 check.
            if (static_cast<unsigned char>(c) < 0x20) return false;
            if (c != '\\') {
                out += c;
                continue;
            }
            if (!more()) return false;
            switch (const char escaped = text_[at_++]) {
                case '"':
                case '\\':
                case '/':
                    out += escaped;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u':
                    if (!read_unicode_escape(out)) return false;
                    break;
                default:
                    return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

std::optional<JsonValue> parse_json(std::string_view text) {
    return JsonReader(text).read_whole();
}

}  // namespace platform
