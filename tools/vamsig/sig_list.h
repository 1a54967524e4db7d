// Turning a plain text list into database records.
#pragma once
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace vamsig {

enum class ListKind { Signatures, Names };

// A line that cannot become a record; line is counted from 1.
class BadLine : public std::runtime_error {
public:
    BadLine(std::size_t line, const std::string& why)
        : std::runtime_error("line " + std::to_string(line) + ": " + why), line_(line) {}
    std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// One input line to its record, or nullopt for a blank line or a "#" comment. Accepted forms:
// "Name=key" as the database holds it; for signatures also "md5hex:size:Name", as hash
// signature lists are written (the size must be a decimal number and is not stored).
// Throws std::invalid_argument with the reason for a bad line.
std::optional<std::string> record_of(std::string_view line, ListKind kind);

// Every record of a list text; throws BadLine at the first bad line.
std::vector<std::string> records_of(std::string_view text, ListKind kind);

}  // namespace vamsig
