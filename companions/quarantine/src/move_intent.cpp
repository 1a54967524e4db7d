/*
 * Turns a move intent to and from its five-line text and keeps the intent files in the moves
 * folder. format_intent writes the fields in the one order parse_intent accepts, and parse_intent
 * rejects any text that is not exactly those five lines. MoveIntents opens the folder once; write,
 * read, exists and remove act on one name in it. settleable lists the intents this process may
 * complete or undo.
 */
#include "companions/quarantine/src/move_intent.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/file_moves.h"
#include "companions/quarantine/src/record_file.h"

namespace quarantine {
namespace {

constexpr std::size_t kIntentLimit = 8192;

// Reads "KEY VALUE\n" from the front of `text` into `value` and moves past it.
bool take_field(std::string_view& text, std::string_view key, std::string_view& value) {
    const auto end = text.find('\n');
    if (end == std::string_view::npos || text.substr(0, key.size()) != key || end <= key.size() ||
        text[key.size()] != ' ')
        return false;
    value = text.substr(key.size() + 1, end - key.size() - 1);
    text.remove_prefix(end + 1);
    return true;
}

template <class Number>
bool parse_number(std::string_view text, Number& number, int base = 10) {
    const auto parsed = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return !text.empty() && parsed.ec == std::errc() && parsed.ptr == text.data() + text.size();
}

// "A B": two decimal numbers separated by one space.
template <class First, class Second>
bool parse_pair(std::string_view text, First& first, Second& second) {
    // Splits at the first space: "2049 1835021" gives 2049 and 1835021. A second space makes the
    // second number fail.
    const auto space = text.find(' ');
    return space != std::string_view::npos && parse_number(text.substr(0, space), first) &&
           parse_number(text.substr(space + 1), second);
}

}  // namespace

std::string format_intent(const MoveIntent& intent) {
    char mode[8];
    // Only the twelve permission bits, in octal, which is at most four digits.
    const auto end = std::to_chars(mode, mode + sizeof mode, static_cast<unsigned>(intent.mode & 07777), 8).ptr;
    return "path " + intent.path + "\nfile " + std::to_string(intent.device) + " " + std::to_string(intent.inode) +
           "\nmode " + std::string(mode, end) + "\nowner " + std::to_string(intent.uid) + " " +
           std::to_string(intent.gid) + "\nlines " + std::to_string(intent.lines_before) + "\n";
}

std::optional<MoveIntent> parse_intent(std::string_view text) {
    MoveIntent intent;
    std::string_view path, file, mode, owner, lines;
    // The five fields must come in a fixed order with nothing after the last LF, so a text cut
    // short by a crash fails here.
    if (!take_field(text, "path", path) || !take_field(text, "file", file) || !take_field(text, "mode", mode) ||
        !take_field(text, "owner", owner) || !take_field(text, "lines", lines) || !text.empty())
        return std::nullopt;
    unsigned bits = 0;
    if (path[0] != '/' || !parse_pair(file, intent.device, intent.inode) || !parse_number(mode, bits, 8) ||
        bits > 07777 || !parse_pair(owner, intent.uid, intent.gid) || !parse_number(lines, intent.lines_before))
        return std::nullopt;
    intent.path = path;
    intent.mode = static_cast<mode_t>(bits);
    return intent;
}

MoveIntents::MoveIntents(const platform::UniqueFd& quarantine, bool create)
    : folder_(open_record_folder(quarantine, kMovesFolderName, create)) {}

void MoveIntents::write(const std::string& name, const MoveIntent& intent) const {
    // Written with mode 0644.
    write_record_file(folder_, name, format_intent(intent), 0644);
}

std::optional<MoveIntent> MoveIntents::read(const std::string& name) const {
    const auto text = read_record_file(folder_, name, kIntentLimit);
    return text ? parse_intent(*text) : std::nullopt;
}

bool MoveIntents::exists(const std::string& name) const {
    struct stat st {};
    // stat_entry throws on errors other than a missing entry.
    return folder_ && stat_entry(folder_, name, st);
}

void MoveIntents::remove(const std::string& name) const {
    // A missing intent counts as removed. The folder sync makes the removal durable, so a crash
    // afterwards does not bring the intent back.
    if (::unlinkat(folder_.get(), name.c_str(), 0) != 0 && errno != ENOENT)
        throw sys_error("cannot remove the move record of " + name);
    sync_folder(folder_);
}

std::vector<std::string> MoveIntents::settleable() const {
    std::vector<std::string> names;
    if (!folder_) return names;
    // Keeps only the intents whose file this user owns, or every intent for root. Entries that
    // vanish while listing are skipped.
    const uid_t me = ::geteuid();
    for (auto& name : folder_names(folder_)) {
        struct stat st {};
        if (stat_entry(folder_, name, st) && (me == 0 || st.st_uid == me)) names.push_back(std::move(name));
    }
    return names;
}

}  // namespace quarantine
