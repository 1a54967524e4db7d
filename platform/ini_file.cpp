/*
 * Keeps an INI file as its raw lines plus the line ending it first used, and answers each read or
 * write by scanning those lines. find_section locates the first matching header, find_key walks
 * that section's body up to the next header, and key_value splits the line found. Writes edit or
 * insert a single line, so text() gives back every other line unchanged, and save() hands that
 * text to replace_file. Nothing is cached between calls: each lookup rescans from the top.
 */
#include "platform/ini_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "platform/ascii_case.h"
#include "platform/text_file.h"

namespace platform {
namespace {

// Far beyond any settings file; a file past it is left alone as unreadable rather than read
// into memory whole.
constexpr std::size_t kMaxFileBytes = 16 * 1024 * 1024;

// The name of a "[name]" line, or nullopt for any other line.
std::optional<std::string_view> section_name(std::string_view line) {
    // Text after the first ']' is ignored, so "[Main] ; note" names Main; a '[' line with no ']'
    // is not a header.
    line = platform::trim_blanks(line);
    if (line.empty() || line.front() != '[') return std::nullopt;
    const auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return platform::trim_blanks(line.substr(1, close - 1));
}

struct KeyValue {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyValue> key_value(std::string_view line) {
    const std::string_view content = platform::trim_blanks(line);
    // Lines starting with ';' are comments and lines starting with '[' are headers, even malformed
    // ones, so neither reads as a key; the first '=' splits, so "a=b=c" gives key a and value
    // "b=c".
    if (content.empty() || content.front() == ';' || content.front() == '[') return std::nullopt;
    const auto equals = content.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyValue{platform::trim_blanks(content.substr(0, equals)),
                    platform::trim_blanks(content.substr(equals + 1))};
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

void require_one_line(std::string_view text) {
    if (text.find_first_of("\r\n") != std::string_view::npos)
        throw std::invalid_argument("an INI name or value cannot hold a line break");
}

std::string system_reason(int error) {
    return std::strerror(error);
}

}  // namespace

std::optional<int> parse_profile_integer(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '-' || text.front() == '+')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    int base = 10;
    // "$" and "0x" are alternatives, not combined: "$0x1" fails because 'x' is no hex digit.
    if (text.starts_with('$')) {
        base = 16;
        text.remove_prefix(1);
    } else if (text.starts_with("0x") || text.starts_with("0X")) {
        base = 16;
        text.remove_prefix(2);
    }
    // A lone sign or prefix, such as "-" or "0x", has no digits and is refused.
    if (text.empty()) return std::nullopt;
    long long value = 0;
    for (const char c : text) {
        const int digit = base == 16 ? hex_digit(c) : (c >= '0' && c <= '9' ? c - '0' : -1);
        if (digit < 0) return std::nullopt;
        value = value * base + digit;
        // The magnitude may reach INT_MAX + 1, the most a negative result allows, and the check
        // after each digit keeps it from overflowing; "-2147483648" reaches 2147483648 and then
        // fits once negated, while "2147483648" is refused by the range check below.
        if (value > static_cast<long long>(INT_MAX) + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value < INT_MIN || value > INT_MAX) return std::nullopt;
    return static_cast<int>(value);
}

IniFile IniFile::parse(std::string_view text) {
    IniFile file;
    bool line_end_known = false;
    std::size_t start = 0;
    // Splits on LF, CR or CR LF, and records the first of these as the ending used when writing
    // back; text with no line break keeps the default CR LF.
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        const bool crlf = text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n';
        if (!line_end_known) {
            file.line_end_ = crlf ? "\r\n" : std::string(1, text[i]);
            line_end_known = true;
        }
        file.lines_.emplace_back(text.substr(start, i - start));
        // CR LF is one line end, not a CR line followed by an empty LF line.
        if (crlf) ++i;
        start = i + 1;
    }
    // A last line without an ending is kept; text() gives it one.
    if (start < text.size()) file.lines_.emplace_back(text.substr(start));
    return file;
}

IniFile IniFile::load(const std::string& path, Status* status, std::string* reason) {
    const auto tell = [&](Status what, std::string why) {
        if (status) *status = what;
        if (reason) *reason = std::move(why);
    };
    platform::FileRead read = platform::read_regular_file(path, kMaxFileBytes);
    if (read.failure != platform::FileRead::Failure::None) {
        // Only a failed open with ENOENT counts as Missing; any other failure is Unreadable, and
        // both return an empty file.
        const bool missing = read.failure == platform::FileRead::Failure::Open && read.error == ENOENT;
        tell(missing ? Status::Missing : Status::Unreadable, read.reason());
        return {};
    }
    tell(Status::Read, {});
    return parse(read.text);
}

std::optional<std::size_t> IniFile::find_section(std::string_view section) const {
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto name = section_name(lines_[i]);
        if (name && platform::equal_ignoring_ascii_case(*name, section)) return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> IniFile::find_key(std::size_t section_line, std::string_view key) const {
    // The scan stops at the next header, so only the section's own body is searched, and a later
    // duplicate section never is.
    for (std::size_t i = section_line + 1; i < lines_.size() && !section_name(lines_[i]); ++i) {
        const auto entry = key_value(lines_[i]);
        if (entry && platform::equal_ignoring_ascii_case(entry->key, key)) return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniFile::read_string(std::string_view section, std::string_view key) const {
    const auto section_line = find_section(section);
    if (!section_line) return std::nullopt;
    const auto line = find_key(*section_line, key);
    if (!line) return std::nullopt;
    // key_value cannot fail here, since find_key matched this same line.
    return std::string(key_value(lines_[*line])->value);
}

int IniFile::read_integer(std::string_view section, std::string_view key, int fallback) const {
    const auto text = read_string(section, key);
    if (!text) return fallback;
    // Text that does not parse, such as "yes", gives the fallback rather than 0.
    return parse_profile_integer(*text).value_or(fallback);
}

bool IniFile::read_bool(std::string_view section, std::string_view key, bool fallback) const {
    // A true fallback is passed as 1, so a value that does not parse keeps it true.
    return read_integer(section, key, fallback ? 1 : 0) != 0;
}

void IniFile::write_string(std::string_view section, std::string_view key, std::string_view value) {
    require_one_line(section);
    require_one_line(key);
    require_one_line(value);
    // A ']' in a section name or an '=' in a key would make the written line parse back as a
    // different name.
    if (section.find(']') != std::string_view::npos || key.find('=') != std::string_view::npos ||
        platform::trim_blanks(key).empty())
        throw std::invalid_argument("not a usable INI section or key name");

    const auto section_line = find_section(section);
    if (!section_line) {
        // A missing section is appended to the end of the file together with its first key.
        lines_.push_back("[" + std::string(section) + "]");
        lines_.push_back(std::string(key) + "=" + std::string(value));
        return;
    }
    if (const auto line = find_key(*section_line, key)) {
        // The file's spelling of the key is kept while the value is rewritten, so "size = 3"
        // becomes "size=7".
        lines_[*line] = std::string(key_value(lines_[*line])->key) + "=" + std::string(value);
        return;
    }
    // After the section's last line that is not blank, so blank lines between sections stay.
    std::size_t insert_at = *section_line + 1;
    // With lines [A], x=1, a blank line and [B], the last non-blank line of A is x=1 at index 1,
    // so the new key is inserted at index 2, before the blank line.
    for (std::size_t i = *section_line + 1; i < lines_.size() && !section_name(lines_[i]); ++i)
        if (!platform::trim_blanks(lines_[i]).empty()) insert_at = i + 1;
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(insert_at), std::string(key) + "=" + std::string(value));
}

void IniFile::write_integer(std::string_view section, std::string_view key, int value) {
    write_string(section, key, std::to_string(value));
}

void IniFile::write_bool(std::string_view section, std::string_view key, bool value) {
    write_string(section, key, value ? "1" : "0");
}

std::string IniFile::text() const {
    std::string text;
    for (const auto& line : lines_) text.append(line).append(line_end_);
    return text;
}

bool IniFile::save(const std::string& path, std::string* reason) const {
    // replace_file answers 0 on success and otherwise the error number that save() turns into
    // text.
    if (const int error = platform::replace_file(path, text())) {
        if (reason) *reason = system_reason(error);
        return false;
    }
    return true;
}

}  // namespace platform
