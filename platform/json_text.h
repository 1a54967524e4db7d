// JSON for what scripts and our own records read: string literals that carry any file name, and
// a small reader for records of our own making.
//
// File names are bytes, JSON text is Unicode. Well-formed UTF-8 is written as it is; a byte that
// starts no well-formed sequence is written as the lone surrogate \uDC80-\uDCFF (the byte plus
// 0xDC00), the convention Python's "surrogateescape" reads back to the same byte, so no name is
// lost or confused with another. Control characters (C0, DEL, C1) are written as \u escapes, so a
// record can neither break its line nor steer a terminal.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// text as a JSON string literal, quotes included.
std::string json_quoted(std::string_view text);

class JsonValue {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    Kind kind() const { return kind_; }
    bool boolean() const { return boolean_; }
    // The number when it is an integer that fits; nothing for fractions and exponents.
    std::optional<std::int64_t> integer() const;
    // The string's bytes, a lone \uDC80-\uDCFF read back as its byte.
    const std::string& text() const { return text_; }
    const std::vector<JsonValue>& items() const { return items_; }
    const std::vector<std::pair<std::string, JsonValue>>& members() const { return members_; }
    // The first member of that name, or nullptr (also for a value that is not an object).
    const JsonValue* member(std::string_view name) const;

private:
    friend class JsonReader;
    Kind kind_ = Kind::Null;
    bool boolean_ = false;
    std::string text_;  // a string's bytes, or a number's text
    std::vector<JsonValue> items_;
    std::vector<std::pair<std::string, JsonValue>> members_;
};

// One JSON value filling the whole text (blanks around it allowed), or nothing when the text is
// not one: a torn record, trailing bytes, nesting deeper than 64, or a surrogate escape that
// stands for no character and no byte.
std::optional<JsonValue> parse_json(std::string_view text);

}  // namespace platform
