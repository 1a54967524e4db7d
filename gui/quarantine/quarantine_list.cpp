/*
 * Keeps the index entries as rows and sends restore and delete through the store, dropping only
 * the row acted on and telling a listener around each drop.
 */
#include "gui/quarantine/quarantine_list.h"

#include "companions/quarantine/index/quarantine_index.h"

namespace quarantine_page {

namespace {

constexpr std::string_view kRestored = "restored";
constexpr std::string_view kNotRestored = "not restored: ";

}  // namespace

// With the Windows rule, "C:\dir\a.exe" is cut after the last '\' to "a.exe"; a line ending in a
// separator gives an empty name.
std::string_view shown_file_name(std::string_view line, FileNameRule rule) {
    const auto last = line.find_last_of(rule == FileNameRule::Posix ? std::string_view("/") : std::string_view("\\:"));
    return last == std::string_view::npos ? line : line.substr(last + 1);
}

QuarantineList::QuarantineList(const std::string& data_root, FileNameRule rule)
    : store_(data_root), rule_(rule), index_path_(quarantine::QuarantineIndex(store_.folder()).index_path()) {}

void QuarantineList::open() {
    entries_ = store_.entries();
}

QuarantineList::Restore QuarantineList::restore(std::size_t row) {
    const std::string outcome = store_.restore_entry(entries_.at(row));
    if (outcome != kRestored) {
        // An outcome starting with "not restored: " loses that prefix; any other outcome becomes
        // the refusal whole.
        const bool explained = outcome.rfind(kNotRestored, 0) == 0;
        return {false, explained ? outcome.substr(kNotRestored.size()) : outcome};
    }
    erase_row(row);
    return {true, {}};
}

void QuarantineList::remove(std::size_t row) {
    // The copy and line are deleted first; if that throws, erase_row is never reached and the row
    // stays.
    store_.delete_entry(entries_.at(row));
    erase_row(row);
}

void QuarantineList::erase_row(std::size_t row) {
    if (listener_) listener_->row_about_to_leave(row);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(row));
    if (listener_) listener_->row_left();
}

}  // namespace quarantine_page
