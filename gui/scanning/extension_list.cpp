/*
 * Reads and writes the Custom mode's extension list. load_extension_list reads the file within a 1
 * MiB limit, cuts it at the first NUL byte and splits it into lines. save_extension_list refuses
 * entries that would not read back as themselves, joins the rest with CR LF, and hands the text to
 * platform::replace_file.
 */
#include "gui/scanning/extension_list.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/text_file.h"

namespace scanning {
namespace {

constexpr std::size_t kMaxListBytes = 1 << 20;

[[noreturn]] void cannot_create(const std::string& path, const std::string& reason) {
    throw std::runtime_error("Cannot create file \"" + path + "\". " + reason);
}

}  // namespace

std::vector<std::string> default_extension_list() {
    return std::vector<std::string>(kDefaultExtensions.begin(), kDefaultExtensions.end());
}

std::vector<std::string> load_extension_list(const std::string& path) {
    std::string text = platform::read_small_text_file(path, kMaxListBytes);
    // Truncating before splitting drops every later line: a NUL inside the third line leaves the
    // first two entries and that line's text before the NUL.
    if (const auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
    return platform::split_text_lines(text);
}

void save_extension_list(const std::string& path, const std::vector<std::string>& entries) {
    std::string text;
    for (const auto& entry : entries) {
        if (entry.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos)
            cannot_create(path, "An entry holds a line break or a NUL byte");
        text += entry;
        text += "\r\n";
    }
    // replace_file returns an errno value, and strerror turns it into the reason text.
    if (const int error = platform::replace_file(path, text)) cannot_create(path, std::strerror(error));
}

}  // namespace scanning
