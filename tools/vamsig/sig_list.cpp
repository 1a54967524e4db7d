/*
 * Turns list text into database records line by line. records_of splits the text at each LF,
 * counts lines from 1, and turns the std::invalid_argument from record_of into a BadLine that
 * carries that number. record_of drops a trailing CR and skips blank and "#" lines. It accepts the
 * stored "Name=key" form, checked by list kind, or, for signatures, the "md5:size:Name" form,
 * which it rewrites as "Name=md5".
 */
#include "tools/vamsig/sig_list.h"

#include <algorithm>

namespace vamsig {
namespace {

bool is_hex_digest(std::string_view text) {
    return text.size() == 32 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

bool is_decimal(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Records are stored one per line, so no line break or end mark may be inside one.
void check_record_characters(std::string_view record) {
    // The three characters are CR, LF and Ctrl-Z (0x1A).
    if (record.find_first_of(std::string_view("\r\n\x1A", 3)) != std::string_view::npos)
        throw std::invalid_argument("control character inside the record");
}

std::string hash_signature_record(std::string_view line) {
    const auto first = line.find(':');
    // Only the first two colons split the line, so "hex:12:Trojan:X" gives the name "Trojan:X";
    // record_of calls this only when at least two colons are present.
    const auto second = line.find(':', first + 1);
    const std::string_view digest = line.substr(0, first);
    const std::string_view size = line.substr(first + 1, second - first - 1);
    const std::string_view name = line.substr(second + 1);
    if (!is_hex_digest(digest)) throw std::invalid_argument("the MD5 is not 32 hexadecimal digits");
    if (!is_decimal(size)) throw std::invalid_argument("the size is not a decimal number");
    if (name.empty()) throw std::invalid_argument("the detection name is empty");
    if (name.find('=') != std::string_view::npos) throw std::invalid_argument("the detection name holds \"=\"");
    // The size is checked and then dropped.
    return std::string(name) + "=" + std::string(digest);
}

}  // namespace

std::optional<std::string> record_of(std::string_view line, ListKind kind) {
    // Only one CR is removed.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // "#" counts only at the very start, so " #x" is not a comment.
    if (line.empty() || line.front() == '#') return std::nullopt;
    check_record_characters(line);
    const auto equals = line.find('=');
    // A line containing "=" always takes the Name=key path, even when the name holds colons.
    if (kind == ListKind::Signatures && equals == std::string_view::npos &&
        std::count(line.begin(), line.end(), ':') >= 2)
        return hash_signature_record(line);
    if (equals == std::string_view::npos)
        throw std::invalid_argument(kind == ListKind::Signatures ? "expected \"Name=md5\" or \"md5:size:Name\""
                                                                 : "expected \"Name=file name\"");
    if (equals == 0) throw std::invalid_argument("the detection name is empty");
    // The key is the text between the first "=" and the next one, or the end: "A=x.exe" gives
    // "x.exe". The whole line is still returned as the record.
    const std::string_view key = line.substr(equals + 1, line.find('=', equals + 1) - equals - 1);
    if (kind == ListKind::Signatures && !is_hex_digest(key))
        throw std::invalid_argument("the key is not 32 hexadecimal digits");
    if (kind == ListKind::Names && (key.empty() || key.find('/') != std::string_view::npos))
        throw std::invalid_argument("the key is not a file name");
    return std::string(line);
}

std::vector<std::string> records_of(std::string_view text, ListKind kind) {
    std::vector<std::string> records;
    std::size_t number = 1;
    // A trailing LF adds no empty last line, and empty text gives no records.
    for (std::size_t start = 0; start < text.size(); ++number) {
        auto end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        try {
            if (auto record = record_of(text.substr(start, end - start), kind)) records.push_back(std::move(*record));
        } catch (const std::invalid_argument& e) {
            throw BadLine(number, e.what());
        }
        start = end + 1;
    }
    return records;
}

}  // namespace vamsig
