#include "companions/sigfuse/installed_version.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/text_file.h"

namespace sigfuse {
namespace {

// A version file holds a few short lines; anything larger is not one.
constexpr std::size_t kMaxVersionFileBytes = 64 * 1024;

// line is 1-based. A file with fewer lines than asked for is an error, not version 0.
DatabaseVersion version_in_line(const std::string& path, const std::string& text, std::size_t line) {
    const auto lines = platform::split_text_lines(text);
    if (lines.size() < line)
        throw std::runtime_error(path + ": no line " + std::to_string(line) + " with the database version");
    try {
        return version_of_text(lines[line - 1]);
    } catch (const std::invalid_argument& e) {
        throw std::runtime_error(path + ": line " + std::to_string(line) + ": " + e.what());
    }
}

}  // namespace

DatabaseVersion installed_database_version(const std::string& data_root) {
    const std::string record = data_root + "/" + kMergedVersionFileName;
    auto read = platform::read_regular_file(record, kMaxVersionFileBytes);
    if (read.failure == platform::FileRead::Failure::None) return version_in_line(record, read.text, 1);
    // Only ENOENT on open falls back. A permission error, or a file over the 64 KiB cap, is thrown
    // rather than hidden by the other file.
    if (read.failure != platform::FileRead::Failure::Open || read.error != ENOENT)
        throw std::runtime_error(record + ": " + read.reason());
    const std::string versions = data_root + "/" + kInstalledVersionsFileName;
    read = platform::read_regular_file(versions, kMaxVersionFileBytes);
    if (read.failure != platform::FileRead::Failure::None)
        throw std::runtime_error(versions + ": " + read.reason() + " (and no " + kMergedVersionFileName + ")");
    return version_in_line(versions, read.text, 3);
}

void record_database_version(const std::string& data_root, DatabaseVersion version) {
    const std::string record = data_root + "/" + kMergedVersionFileName;
    // replace_file reports failure as an errno value, which strerror turns into the message.
    if (const int error = platform::replace_file(record, std::to_string(version) + "\n"); error != 0)
        throw std::runtime_error(record + ": " + std::strerror(error));
}

}  // namespace sigfuse
