// The version files of an update run: "new.ver" from the update server and "old.ver" of the
// installation. Line 1 is the module version, line 3 the database version, both decimal
// integers; every other line is carried over as it stands.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace updates {

struct VersionFile {
    std::vector<std::string> lines;  // as read, line ends removed
    std::int64_t module = 0;         // line 1
    std::int64_t database = 0;       // line 3

    const std::string& module_line() const { return lines.at(0); }
    const std::string& database_line() const { return lines.at(2); }
};

// A version file is a few short lines; anything larger is not one.
inline constexpr std::size_t kVersionFileLimit = 64 * 1024;

// Reads `path` (lines end at CR, LF or CR LF). Throws UpdateError naming the file when it cannot
// be read, has fewer than three lines, or line 1 or 3 is not a decimal integer.
VersionFile read_version_file(const std::string& path);
// The same for text already read; `path` names it in errors.
VersionFile version_file_of_text(const std::string& text, const std::string& path);

// Replaces `path` with `lines`, each followed by CR LF, whole or not at all. Throws UpdateError.
void write_version_file(const std::string& path, const std::vector<std::string>& lines);

}  // namespace updates
