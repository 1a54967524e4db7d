#include "gui/updates/version_file.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include "gui/updates/update_error.h"
#include "platform/text_file.h"

namespace updates {

namespace {

// Blanks are trimmed first because from_chars skips none. Example: " 121 " gives 121; "12a", "+5"
// and an empty line throw, and so does a value too large for 64 bits; "-3" passes as a number.
std::int64_t version_number(const std::string& path, const std::string& line, int number) {
    const std::string_view digits = platform::trim_blanks(line);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || end != digits.data() + digits.size())
        throw UpdateError("\"" + path + "\" is not a version file: line " + std::to_string(number) +
                          " is not a decimal number");
    return value;
}

}  // namespace

VersionFile read_version_file(const std::string& path) {
    std::string text;
    try {
        text = platform::read_small_text_file(path, kVersionFileLimit);
    } catch (const std::exception& error) {
        throw UpdateError(error.what());
    }
    return version_file_of_text(text, path);
}

VersionFile version_file_of_text(const std::string& text, const std::string& path) {
    // The numbers stay 0 until parsed; lines beyond three are kept as read.
    VersionFile file{platform::split_text_lines(text), 0, 0};
    if (file.lines.size() < 3)
        throw UpdateError("\"" + path + "\" is not a version file: it has fewer than three lines");
    file.module = version_number(path, file.module_line(), 1);
    file.database = version_number(path, file.database_line(), 3);
    return file;
}

void write_version_file(const std::string& path, const std::vector<std::string>& lines) {
    std::string text;
    // Every line gets CR LF, the last included.
    for (const auto& line : lines) text.append(line).append("\r\n");
    if (const int error = platform::replace_file(path, text); error != 0)
        throw UpdateError("Cannot write \"" + path + "\": " + std::strerror(error));
}

}  // namespace updates
