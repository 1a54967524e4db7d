// Our INI module, with the semantics of the classic profile-string functions that vam.ini was
// made for: section and key names match without regard to (ASCII) letter case, values are read
// trimmed, integers are decimal or "$"/"0x" hexadecimal, a missing or unreadable value gives
// the caller's default. Writing changes one value and keeps every other line (comments, unknown
// sections and keys, their order). When a section or key appears twice, the first one counts.
//
// The whole file is written at once through a temporary file renamed into place, so a crash or
// a failed write leaves the file as it was.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Decimal with an optional sign, or hexadecimal after "$", "0x" or "0X" (a sign may come first);
// nullopt for anything else, including numbers outside int's range.
std::optional<int> parse_profile_integer(std::string_view text);

class IniFile {
public:
    enum class Status {
        Read,
        Missing,     // no such file: reads as empty
        Unreadable,  // there, but not a regular file we may read: reads as empty
    };

    static IniFile parse(std::string_view text);
    // A FIFO or device in the file's place is never read (it could block or never end).
    static IniFile load(const std::string& path, Status* status = nullptr, std::string* reason = nullptr);

    std::optional<std::string> read_string(std::string_view section, std::string_view key) const;
    int read_integer(std::string_view section, std::string_view key, int fallback) const;
    // Any non-zero integer is true, 0 is false; other text gives the fallback.
    bool read_bool(std::string_view section, std::string_view key, bool fallback) const;

    // Replaces the first such key of the first such section (keeping the key's spelling in the
    // file), else appends the key to that section, else appends the section. Names and values
    // must not hold a line break (std::invalid_argument).
    void write_string(std::string_view section, std::string_view key, std::string_view value);
    void write_integer(std::string_view section, std::string_view key, int value);
    void write_bool(std::string_view section, std::string_view key, bool value);

    // The file's text; every line ends with the file's first line ending (CR LF for a new file).
    std::string text() const;
    // False with the system's reason when the file could not be replaced; it is then unchanged.
    bool save(const std::string& path, std::string* reason = nullptr) const;

private:
    std::optional<std::size_t> find_section(std::string_view section) const;
    std::optional<std::size_t> find_key(std::size_t section_line, std::string_view key) const;

    std::vector<std::string> lines_;
    std::string line_end_ = "\r\n";
};

}  // namespace platform
