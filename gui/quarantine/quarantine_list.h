// What the quarantine page shows and does, free of Qt: the entries of the quarantine index as
// rows (row i stands for entry i), and the restore and delete of one row.
//
// Every operation goes through the quarantine's own store, which reads the index again under its
// lock and finds the entry by its line and copy, so a line another program appended while the
// page was open survives, and a line another program removed meanwhile is never removed in its
// place. Only the row acted on leaves the list; the rest are not read again.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "companions/quarantine/src/quarantine_store.h"

namespace quarantine_page {

// Where the "File Name" column cuts a former path.
enum class FileNameRule {
    Posix,    // after the last '/'
    Windows,  // after the last '\' or ':'
};

// The text of `line` after its last separator; the whole line when it has none.
std::string_view shown_file_name(std::string_view line, FileNameRule rule = FileNameRule::Posix);

// Told around each row that leaves the list, so a view can follow it row by row.
class RowListener {
public:
    virtual void row_about_to_leave(std::size_t row) = 0;
    virtual void row_left() = 0;

protected:
    ~RowListener() = default;
};

class QuarantineList {
public:
    explicit QuarantineList(const std::string& data_root, FileNameRule rule = FileNameRule::Posix);

    void set_row_listener(RowListener* listener) { listener_ = listener; }

    // Reads the index again; its entries replace the rows held before. Throws std::system_error
    // naming the index when it is missing or unreadable, and then the rows are as they were.
    void open();

    std::size_t size() const { return entries_.size(); }
    bool empty() const { return entries_.empty(); }
    std::string_view file_name(std::size_t row) const { return shown_file_name(entries_.at(row).line, rule_); }
    const std::string& original_path(std::size_t row) const { return entries_.at(row).line; }

    struct Restore {
        bool row_removed = false;
        std::string refusal;  // why nothing was restored; empty when restored
    };
    // Moves the row's copy back to its former path and takes its line out of the index. Refused,
    // the row, its line and its copy stay.
    Restore restore(std::size_t row);
    // Deletes the row's copy (unless another line still names it) and its line, and takes the row
    // out; a row whose line another program has removed meanwhile just leaves the list. Throws
    // std::system_error when a file cannot be removed or the index cannot be written, and then
    // the row stays.
    void remove(std::size_t row);

    const std::string& index_path() const { return index_path_; }

private:
    void erase_row(std::size_t row);

    quarantine::QuarantineStore store_;
    RowListener* listener_ = nullptr;
    FileNameRule rule_;
    std::string index_path_;
    std::vector<quarantine::QuarantineEntry> entries_;
};

}  // namespace quarantine_page
