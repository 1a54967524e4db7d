/*
 * Parses cleaner.db text line by line: a "threat" line starts a new remedy keyed by its detection
 * name, and each later line adds a file, process or autostart step to it until the next threat
 * line. The current remedy, its name and its starting line carry across lines, so close_current
 * can reject a threat without steps both when the next threat begins and at the end of the text.
 */
#include "companions/cleaner/src/remedy_book.h"

#include <algorithm>

namespace cleaner {
namespace {

bool is_blank(char c) {
    return c == ' ' || c == '\t';
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
    while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
    return text;
}

// Splits "keyword value" at the first run of blanks.
std::pair<std::string_view, std::string_view> keyword_and_value(std::string_view line) {
    // With no blank, the whole line is the keyword and the value is empty; "file   ~/x" gives
    // "file" and "~/x".
    const auto blank = std::find_if(line.begin(), line.end(), is_blank);
    const auto keyword = line.substr(0, static_cast<std::size_t>(blank - line.begin()));
    return {keyword, trim(line.substr(keyword.size()))};
}

Step parse_step(std::size_t number, std::string_view keyword, std::string_view value) {
    if (value.empty()) throw BadDatabase(number, std::string(keyword) + " needs a value");
    if (keyword == "file" || keyword == "process") {
        if (!is_listed_path_form(value))
            throw BadDatabase(number, "\"" + std::string(value) + "\" is not a full path or a path under \"~/\"");
        return {keyword == "file" ? StepKind::File : StepKind::Process, std::string(value)};
    }
    if (keyword == "autostart") {
        if (!is_autostart_entry_name(value))
            throw BadDatabase(number, "\"" + std::string(value) + "\" is not an autostart entry's file name");
        return {StepKind::Autostart, std::string(value)};
    }
    throw BadDatabase(number, "unknown keyword \"" + std::string(keyword) + "\"");
}

}  // namespace

bool is_listed_path_form(std::string_view path) {
    // Only the tilde is dropped, so "~/a" is checked as "/a"; a lone "/", "/a/" with its empty
    // last component, and "~/../x" are all refused.
    if (path.starts_with("~/")) path.remove_prefix(1);
    if (!path.starts_with("/") || path.size() < 2) return false;
    path.remove_prefix(1);
    for (;;) {
        const auto slash = path.find('/');
        const auto component = path.substr(0, slash);
        if (component.empty() || component == "." || component == "..") return false;
        if (slash == std::string_view::npos) return true;
        path.remove_prefix(slash + 1);
    }
}

bool is_autostart_entry_name(std::string_view name) {
    // A length above 8 requires a name before the eight characters of ".desktop".
    return name.size() > 8 && name.ends_with(".desktop") && name.find('/') == std::string_view::npos &&
           name.front() != '.';
}

RemedyBook parse_remedy_book(std::string_view text) {
    if (text.size() > kMaxDatabaseSize) throw BadDatabase(0, "larger than 4 MiB");
    // A NUL inside a value would cut a path short once it reaches a system call as a C string.
    if (text.find('\0') != std::string_view::npos) throw BadDatabase(0, "holds a NUL byte");
    RemedyBook book;
    Remedy* current = nullptr;
    std::string current_name;
    std::size_t current_line = 0, number = 0;
    const auto close_current = [&] {
        if (current != nullptr && current->steps.empty())
            throw BadDatabase(current_line, "threat \"" + current_name + "\" lists no step");
    };
    while (!text.empty()) {
        // number counts every line, blank and comment lines included, so an error names the line
        // as an editor shows it.
        ++number;
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.ends_with('\r')) line.remove_suffix(1);
        line = trim(line);
        if (line.empty() || line.front() == '#') continue;
        // Only a trailing CR was stripped; any other CR, VT or FF left in the line is refused.
        if (line.find_first_of("\r\v\f") != std::string_view::npos) throw BadDatabase(number, "control character");

        const auto [keyword, value] = keyword_and_value(line);
        if (keyword == "threat") {
            close_current();
            if (value.empty()) throw BadDatabase(number, "threat needs a detection name");
            // Keys match exactly and case-sensitively; current stays valid because inserting into
            // a std::map never moves existing nodes.
            const auto [it, added] = book.try_emplace(std::string(value));
            if (!added) throw BadDatabase(number, "threat \"" + std::string(value) + "\" listed twice");
            current = &it->second;
            current_name = value;
            current_line = number;
            continue;
        }
        if (current == nullptr) throw BadDatabase(number, "a step before the first threat line");
        current->steps.push_back(parse_step(number, keyword, value));
    }
    close_current();
    return book;
}

}  // namespace cleaner
