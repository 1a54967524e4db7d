// The remediation database "cleaner.db": for each detection name, the steps that undo what the
// threat is known to leave behind. Parsed from text (format in docs/formats.md); any fault
// rejects the whole file, naming the line, so a half-understood database never runs.
#pragma once
#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cleaner {

inline constexpr const char* kDatabaseName = "cleaner.db";
// Larger than any real remediation database; bounds what a broken file can cost.
inline constexpr std::size_t kMaxDatabaseSize = 4 * 1024 * 1024;

enum class StepKind { File, Autostart, Process };

struct Step {
    StepKind kind;
    // File and Process: a full path or "~/..." (the caller's home); Autostart: an entry's file
    // name ending in ".desktop".
    std::string target;
    bool operator==(const Step&) const = default;
};

struct Remedy {
    std::vector<Step> steps;
};

// A fault in the database text; line() counts from 1, 0 for the file as a whole.
class BadDatabase : public std::runtime_error {
public:
    BadDatabase(std::size_t line, const std::string& reason)
        : std::runtime_error(line == 0 ? reason : "line " + std::to_string(line) + ": " + reason), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

using RemedyBook = std::map<std::string, Remedy, std::less<>>;

// Throws BadDatabase.
RemedyBook parse_remedy_book(std::string_view text);

// True when `path` is "/" or "~/" followed by one or more components, none of them empty, "."
// or "..": such a path names one place, and no remedy can reach outside what it lists.
bool is_listed_path_form(std::string_view path);
// True for a plain file name ending in ".desktop" (no "/", not hidden).
bool is_autostart_entry_name(std::string_view name);

}  // namespace cleaner
