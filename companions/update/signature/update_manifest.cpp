/*
 * Reads, writes and hashes the update manifest. parse walks the text line by line and requires the
 * header first. It hands each later line to entry_of_line, which splits it at single spaces and
 * checks the name, version, size and digest in turn, and it refuses a repeated name through a set.
 * text() writes entries in the same form, so parse reads them back unchanged. sha256_of hashes a
 * buffer with libsodium, and sha256_of_descriptor hashes a whole file through pread in 64 KiB
 * reads.
 */
#include "companions/update/signature/update_manifest.h"

#include <sodium.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <limits>
#include <set>
#include <stdexcept>
#include <system_error>

#include "companions/update/signature/file_signature.h"
#include "companions/update/signature/hex_text.h"

namespace update {
namespace {

// Versions and sizes are written as plain decimal numbers, so one number has one spelling.
bool plain_number(std::string_view text, std::uint64_t& value) {
    // At most 19 digits keeps any accepted value within 64 bits, and a leading zero is refused
    // except in "0" itself. from_chars refuses a sign, and end must reach the text's end, so
    // trailing characters such as "3x" fail.
    if (text.empty() || text.size() > 19 || (text.size() > 1 && text.front() == '0')) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// The run names downloads after these names, inside its own folders.
bool usable_name(std::string_view name) {
    // Refuses an empty name, "." and "..", and any name with a slash, a space or a control byte,
    // including tab and DEL; bytes above 0x7f pass.
    return !name.empty() && name != "." && name != ".." && std::none_of(name.begin(), name.end(), [](char c) {
        return c == '/' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
    });
}

std::vector<std::string_view> fields_of(std::string_view line) {
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    // Splits at every space, so two spaces in a row yield an empty field and a leading or trailing
    // space adds one; "a  b" gives three fields with the middle one empty.
    for (std::size_t space; (space = line.find(' ', start)) != std::string_view::npos; start = space + 1)
        fields.push_back(line.substr(start, space - start));
    fields.push_back(line.substr(start));
    return fields;
}

ManifestEntry entry_of_line(std::string_view line, std::size_t number) {
    const auto fail = [number](const std::string& why) -> std::runtime_error {
        return std::runtime_error("update manifest line " + std::to_string(number) + ": " + why);
    };
    const auto fields = fields_of(line);
    // An empty line yields one empty field, so it fails here as well.
    if (fields.size() != 4) throw fail("not NAME VERSION SIZE SHA256 separated by single spaces");
    ManifestEntry entry;
    entry.name = std::string(fields[0]);
    if (!usable_name(fields[0])) throw fail("the name \"" + entry.name + "\" is not a plain file name");
    std::uint64_t version = 0;
    // Parsed unsigned and then bounded by the int64 maximum, so 9223372036854775808, one above it,
    // is refused.
    if (!plain_number(fields[1], version) ||
        version > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw fail("the version is not a plain decimal number");
    entry.version = static_cast<std::int64_t>(version);
    if (!plain_number(fields[2], entry.size) || entry.size > kMaxSignedFileBytes)
        throw fail("the size is not a plain decimal number of at most " + std::to_string(kMaxSignedFileBytes));
    // entry.sha256 holds 32 bytes, so bytes_of_hex demands exactly 64 lower-case digits.
    if (!bytes_of_hex(fields[3], entry.sha256, HexCase::LowerOnly))
        throw fail("the SHA-256 is not 64 lower-case hexadecimal digits");
    return entry;
}

}  // namespace

UpdateManifest UpdateManifest::parse(std::string_view text) {
    // The size is checked before any scanning, which bounds the work done on oversized input.
    if (text.size() > kMaxManifestBytes) throw std::runtime_error("update manifest: larger than a manifest may be");
    std::vector<ManifestEntry> entries;
    std::set<std::string, std::less<>> names;
    std::size_t number = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        // Every line, the last included, must end in LF, so text cut off in the middle of a line
        // is refused rather than read as complete.
        if (end == std::string_view::npos) throw std::runtime_error("update manifest: the last line has no line end");
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end + 1);
        // Only one CR before the LF is dropped, so CR LF lines read exactly like LF lines.
        if (line.ends_with('\r')) line.remove_suffix(1);
        if (++number == 1) {
            if (line != kManifestHeader) throw std::runtime_error("update manifest: line 1 is not the header");
            continue;
        }
        auto entry = entry_of_line(line, number);
        // insert returns false for a name already seen, so a duplicate is refused at the line of
        // its second appearance.
        if (!names.insert(entry.name).second)
            throw std::runtime_error("update manifest line " + std::to_string(number) + ": \"" + entry.name +
                                     "\" listed twice");
        entries.push_back(std::move(entry));
    }
    // number stays zero only for empty text; a header with no entries parses into an empty
    // manifest.
    if (number == 0) throw std::runtime_error("update manifest: empty");
    return UpdateManifest(std::move(entries));
}

const ManifestEntry* UpdateManifest::find(std::string_view name) const {
    const auto found =
        std::find_if(entries_.begin(), entries_.end(), [name](const ManifestEntry& e) { return e.name == name; });
    // The pointer points into entries_ and stays valid while the manifest lives.
    return found == entries_.end() ? nullptr : &*found;
}

std::string UpdateManifest::text() const {
    std::string text = std::string(kManifestHeader) + "\n";
    for (const auto& entry : entries_)
        text += entry.name + " " + std::to_string(entry.version) + " " + std::to_string(entry.size) + " " +
                hex_of(entry.sha256) + "\n";
    return text;
}

Sha256Digest sha256_of(std::string_view bytes) {
    Sha256Digest digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    return digest;
}

Sha256Digest sha256_of_descriptor(int fd, std::uint64_t& size) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    std::array<unsigned char, 64 * 1024> buffer;
    size = 0;
    for (;;) {
        // pread at the running size reads from offset 0 onward whatever the descriptor's own
        // offset is, and leaves that offset untouched; a read interrupted by a signal is retried.
        const ssize_t n = ::pread(fd, buffer.data(), buffer.size(), static_cast<off_t>(size));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw std::system_error(errno, std::generic_category(), "reading a downloaded file");
        // A zero return is end of file; size then holds the total number of bytes hashed.
        if (n == 0) break;
        crypto_hash_sha256_update(&state, buffer.data(), static_cast<unsigned long long>(n));
        size += static_cast<std::uint64_t>(n);
    }
    Sha256Digest digest{};
    crypto_hash_sha256_final(&state, digest.data());
    return digest;
}

}  // namespace update
