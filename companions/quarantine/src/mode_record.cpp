/*
 * Saves, loads and removes a quarantined file's permission bits as one octal line in the modes
 * folder. The folder descriptor is opened once by the constructor, and each method acts on a name
 * relative to it.
 */
#include "companions/quarantine/src/mode_record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>

#include "companions/quarantine/src/record_file.h"

namespace quarantine {

ModeRecords::ModeRecords(const platform::UniqueFd& quarantine, bool create)
    : folder_(open_record_folder(quarantine, kModesFolderName, create)) {}

void ModeRecords::save(const std::string& name, mode_t mode) const {
    char text[16];
    // One byte is held back for the LF, so 0755 becomes "755\n".
    char* end = std::to_chars(text, text + sizeof text - 1, static_cast<unsigned>(mode & 07777), 8).ptr;
    *end++ = '\n';
    ::unlinkat(folder_.get(), name.c_str(), 0);  // a record left by a crash, possibly another user's
    // Readable by the other administrators who may restore it; the folder shuts out the rest.
    write_record_file(folder_, name, std::string_view(text, static_cast<std::size_t>(end - text)), 0660);
}

std::optional<mode_t> ModeRecords::load(const std::string& name) const {
    // Reads at most 15 bytes. The text must be octal digits ending in one LF: "755\n" loads 0755,
    // while "755" without its LF, as a crash may leave, or a value above 07777 gives nullopt.
    const auto text = read_record_file(folder_, name, 15);
    if (!text || text->size() < 2 || text->back() != '\n') return std::nullopt;
    unsigned mode = 0;
    const char* last = text->data() + text->size() - 1;
    const auto parsed = std::from_chars(text->data(), last, mode, 8);
    if (parsed.ec != std::errc() || parsed.ptr != last || mode > 07777) return std::nullopt;
    return static_cast<mode_t>(mode);
}

void ModeRecords::remove(const std::string& name) const {
    // Errors, including a missing record, are ignored.
    if (folder_) ::unlinkat(folder_.get(), name.c_str(), 0);
}

}  // namespace quarantine
