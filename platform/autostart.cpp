/*
 * Reads and writes one user's XDG autostart entries. add builds a fresh entry whose Exec line is
 * desktop_exec_value's quoting of the program; remove rewrites the effective entry with
 * Hidden=true; registered_program reads back the Exec program of the entry that takes effect.
 * Reading goes through effective_entry, which prefers the user's file over the machine-wide one,
 * then through split_lines, entry_keys and desktop_exec_program. Every write goes through
 * write_entry, which gets a checked descriptor of the user's folder from open_folder and replaces
 * the file through it. last_error_ holds the reason for the latest failure, and successful calls
 * leave it unchanged.
 */
#include "platform/autostart.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "platform/app_paths.h"
#include "platform/text_file.h"
#include "platform/unique_fd.h"

namespace platform {
namespace {

constexpr std::string_view kGroupHeader = "[Desktop Entry]";
// The size is checked before each 4096-byte read, so the text read can exceed this by up to 4095
// bytes.
constexpr std::size_t kMaxEntrySize = 64 * 1024;

std::string system_reason(int error) {
    return std::strerror(error);
}

bool is_control(char c) {
    // Only bytes 0x00 to 0x1F and DEL count; bytes from 0x80 up pass, so UTF-8 names are kept.
    return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
}

std::string parent_of(const std::string& folder) {
    const auto slash = folder.find_last_of('/');
    // No slash, or only the leading one as in "/autostart", gives an empty string, which
    // open_folder takes as no parent to create.
    return slash == std::string::npos || slash == 0 ? std::string() : folder.substr(0, slash);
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
        // EINTR retries the read; end of file or any other error ends the loop and keeps what was
        // read so far.
        while (text->size() < kMaxEntrySize &&
               ((n = ::read(fd, buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)))
            if (n > 0) text->append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

// Cuts at each LF and drops one CR before it, so CRLF files read the same; a final line break adds
// no empty line, and an empty text gives no lines at all.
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
    // Comment lines, group headers and lines without '=' are not keys; key and value each go
    // through trim_blanks.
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

// Keys count only under a "[Desktop Entry]" header; any other header switches them off until that
// header comes again. Hidden takes the last value seen, with only "true" or "1" meaning hidden,
// while Exec keeps the first.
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

// exec_value must already be escaped by desktop_exec_value, since it is pasted in unchanged.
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
        // Every existing Hidden key of the group is dropped, and one Hidden=true is written right
        // after each "[Desktop Entry]" header line.
        if (entry && entry->key == "Hidden") continue;
        text.append(line).append("\n");
        if (line == kGroupHeader) text.append("Hidden=true\n");
    }
    return text;
}

bool valid_name(const std::string& name) {
    // A name must be one path component free of control bytes: not empty, "." or "..", and without
    // any slash.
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

// Undoes desktop_exec_value in reverse order. It first resolves the string escapes \s \n \t \r \\,
// keeping any other backslash pair whole for the quoting step. It then reads the first argument,
// up to the closing quote when it starts with one, else up to the first blank. Example: "/a\\$b"
// unescapes to "/a\$b", and the quoted reading gives /a$b.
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
        // Inside quotes a backslash makes the next character literal; a backslash as the very last
        // character is kept as it is.
        if (quoted && c == '\\' && i + 1 < unescaped.size()) {
            program.push_back(unescaped[++i]);
            continue;
        }
        program.push_back(c);
        // A "%%" pair gives one '%', quoted or not; a lone % such as a field code "%f" is kept
        // with its letter.
        if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%') ++i;
    }
    if (quoted && i == unescaped.size()) return std::nullopt;  // no closing quote
    if (program.empty()) return std::nullopt;
    return program;
}

// A relative or null XDG_CONFIG_HOME or HOME counts as unset. With neither usable the result is
// empty, and Autostart then reads only the machine-wide folder and refuses every write.
std::string user_autostart_folder(const char* xdg_config_home, const char* home) {
    if (xdg_config_home != nullptr && xdg_config_home[0] == '/') return std::string(xdg_config_home) + "/autostart";
    if (home != nullptr && home[0] == '/') return std::string(home) + "/.config/autostart";
    return {};
}

std::string user_autostart_folder() {
    const std::string home = home_folder();
    // home outlives the call, as c_str() points into it; an empty home gives "", which fails the
    // leading '/' test.
    return user_autostart_folder(std::getenv("XDG_CONFIG_HOME"), home.c_str());
}

Autostart::Autostart(std::string folder, std::string system_folder)
    : folder_(std::move(folder)), system_folder_(std::move(system_folder)) {}

// With an empty folder_ this gives "/NAME.desktop"; effective_entry checks folder_ first, and
// write_entry uses this only after open_folder has succeeded.
std::string Autostart::entry_path(const std::string& name) const {
    return folder_ + "/" + name + ".desktop";
}

bool Autostart::add(const std::string& name, const std::string& program) {
    const auto exec = desktop_exec_value(program);
    // valid_name and exec are tested before program.front(), so an empty program, for which
    // desktop_exec_value gives nullopt, never reaches front(); only absolute paths are registered.
    if (!valid_name(name) || !exec || program.front() != '/') {
        last_error_ = "cannot register \"" + program + "\" as \"" + name + "\": not a usable name or full path";
        return false;
    }
    return write_entry(name, registered_entry_text(*exec));
}

Autostart::Removal Autostart::remove(const std::string& name) {
    if (!valid_name(name)) {
        last_error_ = "\"" + name + "\" is not a usable name";
        return Removal::NoAccess;
    }
    // As with a key that cannot be opened: a folder we may not use is "no access" whatever it
    // holds. A missing one is made only when there is something to switch off.
    struct stat info {};
    // lstat does not follow a link, so a link in the folder's place is found here and then fails
    // open_folder's O_NOFOLLOW, giving NoAccess.
    if (::lstat(folder_.c_str(), &info) == 0) {
        // The descriptor is only a check and closes at once; write_entry opens the folder again.
        if (!open_folder(false)) return Removal::NoAccess;
    } else if (errno != ENOENT) {
        last_error_ = "cannot examine " + folder_ + ": " + system_reason(errno);
        return Removal::NoAccess;
    }
    const auto text = effective_entry(name);
    // A hidden, Exec-less or unreadable entry counts as NotFound. The hidden copy is built from
    // the effective text, so a machine-wide entry comes back as a user entry with Hidden=true.
    if (!text || !registered_program(name)) return Removal::NotFound;
    if (!write_entry(name, hidden_entry_text(split_lines(*text)))) return Removal::NoAccess;
    return Removal::Removed;
}

std::optional<std::string> Autostart::effective_entry(const std::string& name) const {
    // A user file that cannot be opened or is not a regular file falls through to the machine-wide
    // one, just like a missing one.
    if (!folder_.empty())
        if (auto own = read_entry(entry_path(name))) return own;
    if (system_folder_.empty()) return std::nullopt;
    return read_entry(system_folder_ + "/" + name + ".desktop");
}

std::optional<std::string> Autostart::registered_program(const std::string& name) const {
    if (!valid_name(name)) return std::nullopt;
    const auto text = effective_entry(name);
    if (!text) return std::nullopt;
    const EntryKeys keys = entry_keys(split_lines(*text));
    // An entry without a [Desktop Entry] group, a hidden one, or one without Exec starts nothing.
    if (!keys.has_group || keys.hidden || !keys.exec) return std::nullopt;
    return desktop_exec_program(std::string(*keys.exec));
}

// Opened without following a link and checked to be a folder of ours that we may write; the
// entry is then written through this descriptor, so a folder renamed or replaced meanwhile
// changes nothing. With `create`, the folder and the one above it (the config folder) are made
// when missing.
UniqueFd Autostart::open_folder(bool create) {
    if (folder_.empty()) {
        last_error_ = "no autostart folder: the account has no home";
        return UniqueFd();
    }
    if (create) {
        const std::string config = parent_of(folder_);
        // Only the config folder one level up is made, never deeper parents, so a missing home
        // fails here with ENOENT. An existing folder keeps its mode, and the umask still narrows
        // 0700.
        if (!config.empty() && ::mkdir(config.c_str(), 0700) != 0 && errno != EEXIST) {
            last_error_ = "cannot create " + config + ": " + system_reason(errno);
            return UniqueFd();
        }
        if (::mkdir(folder_.c_str(), 0700) != 0 && errno != EEXIST) {
            last_error_ = "cannot create " + folder_ + ": " + system_reason(errno);
            return UniqueFd();
        }
    }
    UniqueFd folder(::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    struct stat info {};
    if (!folder || ::fstat(folder.get(), &info) != 0) {
        last_error_ = "cannot open " + folder_ + ": " + system_reason(errno);
        return UniqueFd();
    }
    const uid_t me = ::geteuid();
    // Ownership by the effective uid is required for root too, so root holding another user's
    // folder stops here.
    if (info.st_uid != me) {
        last_error_ = "cannot write " + folder_ + ": it belongs to another account";
        return UniqueFd();
    }
    // Root writes regardless of mode bits, so the owner-write bit is checked only for other
    // accounts.
    if (me != 0 && (info.st_mode & S_IWUSR) == 0) {
        last_error_ = "cannot write " + folder_ + ": " + system_reason(EACCES);
        return UniqueFd();
    }
    return folder;
}

// Through a temporary file renamed over the entry, so the desktop reads the old entry or the
// new one, never half of one. Only the user reads it.
bool Autostart::write_entry(const std::string& name, const std::string& text) {
    // Missing folders are made on every write, so remove can create the folder to hold a hidden
    // entry when only a machine-wide one exists.
    const UniqueFd folder = open_folder(true);
    if (!folder) return false;
    // replace_file_at reports a failure as a non-zero error number, which strerror turns into
    // text.
    if (const int error = replace_file_at(folder.get(), name + ".desktop", text, 0600); error != 0) {
        last_error_ = "cannot write " + entry_path(name) + ": " + system_reason(error);
        return false;
    }
    return true;
}

}  // namespace platform
