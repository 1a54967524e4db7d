#include "platform/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/text_file.h"
#include "platform/write_all.h"

namespace platform {
namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";
constexpr std::size_t kMaxEntrySize = 64 * 1024;

std::string system_reason(int error) {
    return std::strerror(error);
}

bool is_control(char c) {
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

bool writable_folder(const std::string& folder) {
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

// The entry's text, or nullopt when it is missing or not a regular file we can read. A FIFO in
// the entry's place must not block us, hence O_NONBLOCK and the check before reading.
std::optional<std::string> read_entry(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<std::string> text;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
        text.emplace();
        char buffer[4096];
        ssize_t n;
        while (text->size() < kMaxEntrySize &&
               ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

std::vector<std::string_view> split_lines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

struct KeyLine {
    std::string_view key;
    std::string_view value;
};

std::optional<KeyLine> key_line(std::string_view line) {
    if (line.empty() || line.front() == '#' || line.front() == '[') return std::nullopt;
    const auto equals = line.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return KeyLine{platform::trim_blanks(line.substr(0, equals)), platform::trim_blanks(line.substr(equals + 1))};
}

struct EntryKeys {
    bool has_group = false;
    bool hidden = false;
    std::optional<std::string_view> exec;
};

EntryKeys entry_keys(const std::vector<std::string_view>& lines) {
    EntryKeys keys;
    bool in_group = false;
    for (const auto line : lines) {
        if (!line.empty() && line.front() == '[') {
            in_group = line == kGroupHeader;
            keys.has_group = keys.has_group || in_group;
            continue;
        }
        const auto entry = in_group ? key_line(line) : std::nullopt;
        if (!entry) continue;
        if (entry->key == "Hidden") keys.hidden = entry->value == "true" || entry->value == "1";
        if (entry->key == "Exec" && !keys.exec) keys.exec = entry->value;
    }
    return keys;
}

std::string registered_entry_text(const std::string& exec_value) {
    return std::string(kGroupHeader) +
           "\n"
           "Type=Application\n"
           "Name=Varnolex Antimalware Guardian\n"
           "Comment=Watches the Varnolex scan server\n"
           "Exec=" +
           exec_value +
           "\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// The same entry with Hidden=true in its group, every other line kept.
std::string hidden_entry_text(const std::vector<std::string_view>& lines) {
    std::string text;
    bool in_group = false;
    for (const auto line : lines) {
        if (!line.empty() && line.front() == '[') in_group = line == kGroupHeader;
        const auto entry = in_group ? key_line(line) : std::nullopt;
        if (entry && entry->key == "Hidden") continue;
        text.append(line).append("\n");
        if (line == kGroupHeader) text.append("Hidden=true\n");
    }
    return text;
}

bool valid_name(const std::string& name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return false;
    for (const char c : name)
        if (is_control(c)) return false;
    return true;
}

}  // namespace

std::optional<std::string> desktop_exec_value(const std::string& program) {
    static constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";
    if (program.empty()) return std::nullopt;
    bool needs_quotes = false;
    for (const char c : program) {
        if (is_control(c)) return std::nullopt;
        needs_quotes = needs_quotes || kReserved.find(c) != std::string_view::npos;
    }
    std::string argument;
    if (needs_quotes) argument.push_back('"');
    for (const char c : program) {
        if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) argument.push_back('\\');
        argument.push_back(c);
        if (c == '%') argument.push_back('%');  // "%%" is a literal percent sign, not a field code
    }
    if (needs_quotes) argument.push_back('"');
    // The string escape rule comes on top of the quoting: every backslash is written twice.
    std::string value;
    for (const char c : argument) {
        value.push_back(c);
        if (c == '\\') value.push_back('\\');
    }
    return value;
}

std::optional<std::string> desktop_exec_program(const std::string& value) {
    std::string unescaped;  // the string escapes first, then the quoting rules
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            unescaped.push_back(value[i]);
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's':
                unescaped.push_back(' ');
                break;
            case 'n':
                unescaped.push_back('\n');
                break;
            case 't':
                unescaped.push_back('\t');
                break;
            case 'r':
                unescaped.push_back('\r');
                break;
            case '\\':
                unescaped.push_back('\\');
                break;
            default:
                unescaped.push_back('\\');
                unescaped.push_back(next);
        }
    }
    std::size_t i = unescaped.find_first_not_of(" \t");
    if (i == std::string::npos) return std::nullopt;
    std::string program;
    const bool quoted = unescaped[i] == '"';
    if (quoted) ++i;
    for (; i < unescaped.size(); ++i) {
        const char c = unescaped[i];
        if (quoted && c == '"') break;
        if (!quoted && (c == ' ' || c == '\t')) break;
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            program.push_back(unescaped[++i]);
            continue;
        }
        program.push_back(c);
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') ++i;
    }
    if (quoted && i == unescaped.size()) return std::nullopt;  // no closing quote
    if (program.empty()) return std::nullopt;
    return program;
}

Autostart::Autostart(std::string folder) : folder_(std::move(folder)) {}

std::string Autostart::entry_path(const std::string& name) const {
    return folder_ + "/" + name + ".desktop";
}

bool Autostart::add(const std::string& name, const std::string& program) {
    const auto exec = desktop_exec_value(program);
    if (!valid_name(name) || !exec || program.front() != '/') {
        last_error_ = "cannot register \"" + program + "\" as \"" + name + "\": not a usable name or full path";
        return false;
    }
    if (::mkdir(folder_.c_str(), 0755) != 0 && errno != EEXIST) {
        last_error_ = "cannot create " + folder_ + ": " + system_reason(errno);
        return false;
    }
    return write_entry(entry_path(name), registered_entry_text(*exec));
}

Autostart::Removal Autostart::remove(const std::string& name) {
    struct stat info {};
    if (!valid_name(name) || ::stat(folder_.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        last_error_ = folder_ + " is not a folder";
        return Removal::NoAccess;
    }
    const std::string path = entry_path(name);
    const bool folder_writable = writable_folder(folder_);
    if (::lstat(path.c_str(), &info) != 0) return folder_writable ? Removal::NotFound : Removal::NoAccess;
    const bool entry_writable = S_ISREG(info.st_mode) && ::access(path.c_str(), W_OK) == 0;
    if (!entry_writable && !folder_writable) {
        last_error_ = "cannot change " + path + ": " + system_reason(EACCES);
        return Removal::NoAccess;
    }
    if (!registered_program(name)) return Removal::NotFound;
    const auto text = read_entry(path);
    if (!text || !write_entry(path, hidden_entry_text(split_lines(*text)))) return Removal::NoAccess;
    return Removal::Removed;
}

std::optional<std::string> Autostart::registered_program(const std::string& name) const {
    if (!valid_name(name)) return std::nullopt;
    const auto text = read_entry(entry_path(name));
    if (!text) return std::nullopt;
    const EntryKeys keys = entry_keys(split_lines(*text));
    if (!keys.has_group || keys.hidden || !keys.exec) return std::nullopt;
    return desktop_exec_program(std::string(*keys.exec));
}

// An existing regular entry is rewritten in place, so the owner, group and mode the package gave
// it stay (a rename would hand it to us and lock the group out). The entry is small and written
// in one call; a crash in between can only leave an entry the desktop ignores, which the next
// "Save" repairs. A new entry goes through a temporary file and a rename.
bool Autostart::write_entry(const std::string& path, const std::string& text) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)) {
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
        if (fd >= 0) {
            const bool written = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && write_all(fd, text) &&
                                 ::ftruncate(fd, static_cast<off_t>(text.size())) == 0 && ::fsync(fd) == 0;
            const int error = errno;
            ::close(fd);
            if (written) return true;
            last_error_ = "cannot write " + path + ": " + system_reason(error);
            return false;
        }
        if (!writable_folder(folder_)) {
            last_error_ = "cannot write " + path + ": " + system_reason(errno);
            return false;
        }
    }
    const std::string temporary = path + ".tmp-" + std::to_string(::getpid());
    ::unlink(temporary.c_str());  // a leftover of a crashed run of this process id
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) {
        last_error_ = "cannot write " + path + ": " + system_reason(errno);
        return false;
    }
    // Every user's desktop reads the entry, whatever our umask says.
    bool written = ::fchmod(fd, 0644) == 0 && write_all(fd, text) && ::fsync(fd) == 0;
    int error = errno;
    ::close(fd);
    if (written && ::rename(temporary.c_str(), path.c_str()) != 0) {
        written = false;
        error = errno;
    }
    if (!written) {
        ::unlink(temporary.c_str());
        last_error_ = "cannot write " + path + ": " + system_reason(error);
        return false;
    }
    const int folder = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

}  // namespace platform
