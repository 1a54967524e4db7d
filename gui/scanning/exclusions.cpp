/*
 * Decides what a scan leaves out and reads and writes the list file. Exclusions keeps name
 * patterns and resolved absolute paths: add fills them, and excludes tests a path against them.
 * add resolves path entries as text against the current folder, which it reads once and keeps. It
 * also stores the entry's real path when that differs. excludes matches the last name against the
 * patterns, then resolves the tested path only when needed and compares it with each stored path.
 */
#include "gui/scanning/exclusions.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "gui/scanning/mask_matching.h"
#include "platform/text_file.h"
#include "platform/trusted_file.h"

namespace scanning {
namespace {

std::string current_folder() {
    // getcwd with a null buffer and size 0 allocates the buffer, which std::free releases; if
    // getcwd fails, the root is used as the base.
    std::unique_ptr<char, decltype(&std::free)> folder(::getcwd(nullptr, 0), &std::free);
    return folder ? std::string(folder.get()) : std::string("/");
}

// The last name of the path, ignoring trailing slashes: "/a/b/" gives "b", and "/" gives the empty
// name.
std::string_view name_of(std::string_view path) {
    while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
    const auto slash = path.find_last_of('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// True unless the absolute path is already as lexically_resolved would give it, as the paths a
// walker makes are: most tests then compare the path as it is, without a copy.
bool needs_resolving(std::string_view path) {
    if (path.size() > 1 && path.back() == '/') return true;
    for (const std::string_view loose : {"//", "/./", "/../"})
        if (path.find(loose) != std::string_view::npos) return true;
    return path.ends_with("/.") || path.ends_with("/..");
}

}  // namespace

bool lies_within(std::string_view path, std::string_view folder) {
    // The root holds every absolute path. Otherwise the prefix must end at a name boundary, so
    // "/ab" does not lie within "/a", but "/a" and "/a/b" do.
    if (folder == "/") return true;
    return path.starts_with(folder) && (path.size() == folder.size() || path[folder.size()] == '/');
}

std::string lexically_resolved(std::string_view absolute_path) {
    std::vector<std::string_view> parts;
    std::size_t at = 0;
    // Runs one step past the end so the last part is taken; find returns npos there, which is
    // clamped to the size.
    while (at <= absolute_path.size()) {
        const std::size_t end = std::min(absolute_path.find('/', at), absolute_path.size());
        const std::string_view part = absolute_path.substr(at, end - at);
        if (part == "..") {
            // A ".." with no parts left is dropped, so "/../x" gives "/x"; "/a/./b//c/../d" gives
            // "/a/b/d".
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        at = end + 1;
    }
    std::string resolved;
    for (const auto part : parts) resolved.append("/").append(part);
    // No parts left means the root: "/a/.." gives "/".
    return resolved.empty() ? "/" : resolved;
}

bool Exclusions::add(std::string_view entry) {
    entry = platform::trim_blanks(entry);
    if (entry.empty() || entry == ".") return false;
    // An entry without a slash is a name pattern, stored as written and matched later by
    // mask_matches.
    if (entry.find('/') == std::string_view::npos) {
        patterns_.emplace_back(entry);
        return true;
    }
    // Read once and kept, so excludes resolves relative paths against the same base that add used.
    if (current_folder_.empty()) current_folder_ = current_folder();
    const std::string path = entry.starts_with('/') ? std::string(entry) : current_folder_ + "/" + std::string(entry);
    paths_.push_back(lexically_resolved(path));
    char real[PATH_MAX];
    // Added only when realpath succeeds and the result differs, so a link "/l" to "/t" stores both
    // "/l" and "/t".
    if (::realpath(paths_.back().c_str(), real) != nullptr && paths_.back() != real) paths_.emplace_back(real);
    return true;
}

bool Exclusions::excludes(std::string_view path) const {
    // Patterns are tested against the final name only; folders above it are tested by
    // excludes_with_parents.
    const std::string_view name = name_of(path);
    for (const auto& pattern : patterns_)
        if (mask_matches(name, pattern)) return true;
    if (paths_.empty()) return false;
    std::string resolved;
    // current_folder_ is set here, because paths_ is not empty and only add fills it.
    if (!path.starts_with('/')) {
        resolved = lexically_resolved(current_folder_ + "/" + std::string(path));
    } else if (needs_resolving(path)) {
        resolved = lexically_resolved(path);
    }
    // resolved stays empty for an absolute path that was already in resolved form; that path is
    // then compared without a copy.
    const std::string_view absolute = resolved.empty() ? path : std::string_view(resolved);
    for (const auto& excluded : paths_)
        if (lies_within(absolute, excluded)) return true;
    return false;
}

bool Exclusions::excludes_with_parents(std::string_view path) const {
    if (excludes(path)) return true;
    // excludes() matched the name at the end; what remains are the folder names before a "/".
    for (std::size_t at = 0, end = path.find('/'); end != std::string_view::npos;
         at = end + 1, end = path.find('/', at)) {
        // For "/home/u/f" the parts are "", "home" and "u"; the empty part is skipped below.
        const std::string_view folder = path.substr(at, end - at);
        for (const auto& pattern : patterns_)
            if (!folder.empty() && mask_matches(folder, pattern)) return true;
    }
    return false;
}

std::vector<std::string> read_exclusion_list(const std::string& path) {
    platform::FileRead read = platform::read_regular_file(path, kMostExclusionListBytes);
    // A missing file is an empty list. Any other open failure, or a failure while reading, throws.
    if (read.failure == platform::FileRead::Failure::Open && read.error == ENOENT) return {};
    if (read.failure != platform::FileRead::Failure::None)
        throw std::runtime_error("Cannot open file \"" + path + "\". " + read.reason());
    return parse_exclusion_list(read.text);
}

std::vector<std::string> read_trusted_exclusion_list(const std::string& folder, gid_t administrators) {
    const auto read =
        platform::read_trusted_file(folder, kExclusionListFileName, kMostExclusionListBytes, administrators);
    if (read.outcome == platform::TrustedRead::Outcome::Missing) return {};
    if (read.outcome != platform::TrustedRead::Outcome::Read)
        throw std::runtime_error(
            "Cannot open file \"" + folder + "/" + kExclusionListFileName + "\". " +
            (read.outcome == platform::TrustedRead::Outcome::Unreadable ? read.failure : read.reason));
    return parse_exclusion_list(read.text);
}

std::vector<std::string> parse_exclusion_list(std::string_view text) {
    std::vector<std::string> entries;
    for (const auto& line : platform::split_text_lines(text)) {
        const std::string_view entry = platform::trim_blanks(line);
        if (entry.empty() || entry.starts_with('#')) continue;
        // Relative paths are dropped here, so add never takes one from a list file and never
        // resolves one against whatever folder the reader runs in.
        if (entry.find('/') != std::string_view::npos && !entry.starts_with('/')) continue;
        entries.emplace_back(entry);
    }
    return entries;
}

void write_exclusion_list(const std::string& path, const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        // The explicit length 3 keeps the NUL in the set; a plain literal would end the set at it.
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            throw std::runtime_error("Cannot create file \"" + path + "\". An entry holds a line end or a NUL byte");
        text += entry + "\n";
    }
    if (const int error = platform::replace_file(path, text); error != 0)
        throw std::runtime_error("Cannot create file \"" + path + "\". " + std::generic_category().message(error));
}

}  // namespace scanning
