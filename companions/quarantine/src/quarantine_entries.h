// The quarantine as its page lists it: each index line with the copy that belongs to it.
//
// A copy's record names the line it belongs to (copy_record.h). Records of one former path are
// matched to that path's lines in index order, oldest move first; a line left without a record
// (written before records named their lines) belongs to the copy under its own file name, unless
// a record gives that copy to another line, and then it has none.
#pragma once
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "companions/quarantine/src/copy_record.h"

namespace quarantine {

struct QuarantineEntry {
    std::string line;  // the index line: the file's former path
    std::string copy;  // the full path of its copy; empty when it has none
    // Among entries of equal line and copy (only lines without records share one), which one.
    std::size_t occurrence = 0;

    bool operator==(const QuarantineEntry&) const = default;
};

// `records`: every whole record by copy name; `folder`: the quarantine folder.
std::vector<QuarantineEntry> map_entries(const std::vector<std::string>& lines,
                                         const std::vector<std::pair<std::string, CopyRecord>>& records,
                                         const std::string& folder);

// Loads the whole record of a copy name; nullopt for none or a partial one.
using RecordLoader = std::function<std::optional<CopyRecord>(const std::string& name)>;

// The same entries as map_entries, for a large quarantine: a copy's name is its file's name, or
// that name and ".N", so a line can only own records of such names (`record_names`, its
// folder's listing). Only where a name is shared (two lines, or a numbered copy) are the
// records read; a lone line takes the copy of its own name, which a restore still checks
// against its record.
std::vector<QuarantineEntry> map_entries_by_name(const std::vector<std::string>& lines,
                                                 const std::vector<std::string>& record_names, const RecordLoader& load,
                                                 const std::string& folder);

// The entries of the lines whose file name is `file_name` alone, in index order, each with the
// records read: what an operation on one of them needs.
std::vector<QuarantineEntry> map_entries_named(const std::vector<std::string>& lines, std::string_view file_name,
                                               const std::vector<std::string>& record_names, const RecordLoader& load,
                                               const std::string& folder);

struct EntryPosition {
    std::size_t index;            // in the entries
    std::size_t line_occurrence;  // among the index lines equal to its line
};
// Where `wanted` stands in `entries` now; nullopt when it is no longer there.
std::optional<EntryPosition> find_entry(const std::vector<QuarantineEntry>& entries, const QuarantineEntry& wanted);

}  // namespace quarantine
