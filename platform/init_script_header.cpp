/*
 * Finds one field in an init script's LSB comment block: the script is cut into lines, and only
 * comment lines between the BEGIN and END markers are looked at.
 */
#include "platform/init_script_header.h"

namespace platform {
namespace {

bool is_blank(char c) {
    // CR counts as blank, so a script with CR LF line ends still matches the markers.
    return c == ' ' || c == '\t' || c == '\r';
}

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Cuts the next line (without its LF) off the front of `text`.
std::string_view next_line(std::string_view& text) {
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

}  // namespace

std::optional<std::string> lsb_header_field(std::string_view script, std::string_view keyword) {
    bool inside = false;
    std::optional<std::string> found;
    while (!script.empty()) {
        const std::string_view line = trimmed(next_line(script));
        if (!inside) {
            inside = line == "### BEGIN INIT INFO";
            continue;
        }
        if (line == "### END INIT INFO") return found;
        // The first match wins; later lines are still read only to find the END marker.
        if (found || !line.starts_with('#')) continue;
        const std::string_view field = trimmed(line.substr(1));
        // The keyword must be followed at once by ':', so "Provides: foo" gives "foo" but
        // "Provides-X: foo" does not match.
        if (field.size() > keyword.size() && field.starts_with(keyword) && field[keyword.size()] == ':')
            found = std::string(trimmed(field.substr(keyword.size() + 1)));
    }
    // A block that is never closed by END INIT INFO yields nothing, even when the field was seen.
    return std::nullopt;
}

}  // namespace platform
