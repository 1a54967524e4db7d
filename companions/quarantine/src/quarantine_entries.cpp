/*
 * Pairs each quarantine index line with the copy file it owns, and locates an entry again when the
 * page restores or deletes it. map_entries does the pairing: records are grouped by the path they
 * name, ordered by move time and then copy name, and handed to that path's lines in index order. A
 * line left without a record falls back to the copy under its own file name, unless a record
 * claims that copy. map_entries_by_name and map_entries_named group lines by file name, so records
 * are loaded only for names that could be copies of that name. The store's entry operations take
 * the index lock, settle unfinished moves, map the fresh lines, and then use find_entry before
 * they change anything.
 */
#include "companions/quarantine/src/quarantine_entries.h"

#include <algorithm>
#include <map>
#include <set>

#include <unistd.h>

#include "companions/quarantine/index/quarantine_index.h"
#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/quarantine_store.h"
#include "platform/component_log.h"

namespace quarantine {

std::vector<QuarantineEntry> map_entries(const std::vector<std::string>& lines,
                                         const std::vector<std::pair<std::string, CopyRecord>>& records,
                                         const std::string& folder) {
    // Holds pointers into `records`, which outlives this call. Example: records a (path /x/a,
    // moved 3) and a.1 (path /x/a, moved 5), with lines /x/a three times, give folder/a, then
    // folder/a.1, then an empty copy, because "a" is already recorded.
    std::map<std::string, std::vector<const std::pair<std::string, CopyRecord>*>> copies_of_path;
    std::set<std::string> recorded;
    for (const auto& record : records) {
        copies_of_path[record.second.path].push_back(&record);
        // Each copy name that has a record, so the fallback below never takes a copy that a record
        // gives to another line.
        recorded.insert(record.first);
    }
    for (auto& [path, copies] : copies_of_path)
        std::sort(copies.begin(), copies.end(), [](const auto* a, const auto* b) {
            // Equal move times fall back to the copy name, so the order does not depend on the
            // order of `records`.
            return std::pair(a->second.moved_ns, a->first) < std::pair(b->second.moved_ns, b->first);
        });

    std::vector<QuarantineEntry> entries;
    std::map<std::string, std::size_t> matched;                       // records of a path given to lines so far
    std::map<std::pair<std::string, std::string>, std::size_t> seen;  // entries of each line and copy so far
    for (const auto& line : lines) {
        QuarantineEntry entry{line, {}, 0};
        const auto found = copies_of_path.find(line);
        // A reference into `matched`: the first lookup makes a zero counter, and each increment
        // carries over to the next line of the same path.
        std::size_t& used = matched[line];
        if (found != copies_of_path.end() && used < found->second.size()) {
            entry.copy = folder + "/" + found->second[used++]->first;
        } else {
            const std::string own(entry_file_name(line));
            // An empty file name leaves the entry with no copy.
            if (!own.empty() && !recorded.count(own)) entry.copy = (folder + "/").append(own);
        }
        // Counts earlier entries with the same line and copy. Two lines left with no copy get
        // occurrences 0 and 1, which keeps them apart in find_entry.
        entry.occurrence = seen[{entry.line, entry.copy}]++;
        entries.push_back(std::move(entry));
    }
    return entries;
}

namespace {

// Whether `name` is `file_name` or `file_name` followed by "." and digits.
bool copy_name_of(std::string_view name, std::string_view file_name) {
    // Example: "a.12" against "a" matches; "a." does not (nothing after the dot); "a.1x" does not;
    // "ab" does not.
    if (name.substr(0, file_name.size()) != file_name) return false;
    const std::string_view rest = name.substr(file_name.size());
    if (rest.empty()) return true;
    return rest.size() > 1 && rest[0] == '.' &&
           std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Keeps names that are `file_name` or `file_name.N` and that `load` returns. A name it rejects is
// left out of map_entries' recorded set, so a line may still fall back to that copy.
std::vector<std::pair<std::string, CopyRecord>> records_named(std::string_view file_name,
                                                              const std::vector<std::string>& record_names,
                                                              const RecordLoader& load) {
    std::vector<std::pair<std::string, CopyRecord>> records;
    for (const auto& name : record_names)
        if (copy_name_of(name, file_name))
            if (auto record = load(name)) records.emplace_back(name, std::move(*record));
    return records;
}

}  // namespace

std::vector<QuarantineEntry> map_entries_by_name(const std::vector<std::string>& lines,
                                                 const std::vector<std::string>& record_names, const RecordLoader& load,
                                                 const std::string& folder) {
    // The keys are views into `lines`, which outlives the map.
    std::map<std::string_view, std::vector<std::size_t>> lines_of_name;
    for (std::size_t i = 0; i < lines.size(); ++i) lines_of_name[entry_file_name(lines[i])].push_back(i);
    // A file name is shared when a numbered copy of it exists, and a numbered name when it is
    // itself a numbered copy of another file's.
    std::set<std::string_view> shared;
    for (const auto& name : record_names) {
        const auto dot = name.rfind('.');
        // Example: "report.pdf.3" splits at its last dot into "report.pdf" and ".3", so both names
        // are marked. "report.pdf" splits into "report" and ".pdf", which is not digits, so it is
        // not. `dot > 0` skips names such as ".5".
        if (dot != std::string::npos && dot > 0 && copy_name_of(name, std::string_view(name).substr(0, dot))) {
            shared.insert(std::string_view(name).substr(0, dot));
            shared.insert(name);
        }
    }

    std::vector<QuarantineEntry> entries(lines.size());
    for (const auto& [file_name, positions] : lines_of_name) {
        // A single line whose name has no numbered copy takes the copy of its own name without
        // loading any record.
        if (positions.size() == 1 && !shared.count(file_name)) {
            const std::string& line = lines[positions.front()];
            entries[positions.front()] = {line, file_name.empty() ? "" : folder + "/" + std::string(file_name), 0};
            continue;
        }
        std::vector<std::string> group;
        for (const std::size_t i : positions) group.push_back(lines[i]);
        // map_entries returns one entry per line, in order, so `mapped[k]` belongs to
        // `positions[k]`.
        auto mapped = map_entries(group, records_named(file_name, record_names, load), folder);
        for (std::size_t k = 0; k < positions.size(); ++k) entries[positions[k]] = std::move(mapped[k]);
    }
    return entries;
}

std::vector<QuarantineEntry> map_entries_named(const std::vector<std::string>& lines, std::string_view file_name,
                                               const std::vector<std::string>& record_names, const RecordLoader& load,
                                               const std::string& folder) {
    std::vector<std::string> group;
    for (const auto& line : lines)
        if (entry_file_name(line) == file_name) group.push_back(line);
    // Each line equal to an entry's line has the same file name, so all of them are in `group`.
    // find_entry's line_occurrence therefore still matches the index.
    return map_entries(group, records_named(file_name, record_names, load), folder);
}

std::optional<EntryPosition> find_entry(const std::vector<QuarantineEntry>& entries, const QuarantineEntry& wanted) {
    const auto found = std::find(entries.begin(), entries.end(), wanted);
    if (found == entries.end()) return std::nullopt;
    const auto same_line = [&](const QuarantineEntry& e) { return e.line == wanted.line; };
    // Example: entries [/x/a→a, /x/a→a.1] with wanted /x/a→a.1 give index 1 and line_occurrence 1.
    // Because the entries are in index order, this occurrence is the one remove_line needs.
    return EntryPosition{static_cast<std::size_t>(found - entries.begin()),
                         static_cast<std::size_t>(std::count_if(entries.begin(), found, same_line))};
}

// The page's operations on entries (quarantine_store.h).
QuarantineStore::Locked QuarantineStore::lock_for_entries(const std::optional<std::string_view>& file_name) const {
    const QuarantineIndex index(folder_);
    // Checked first, so a missing folder is reported with the index path before the copies folder
    // is opened.
    if (::access(folder_.c_str(), F_OK) != 0) throw sys_error("cannot read " + index.index_path());
    Locked locked{open_folder_of_copies(false), index, index.lock(), {}};
    // Settled under the lock before reading, so a half-done move is completed or undone before it
    // can show up as an entry.
    settle_unfinished_moves(locked.copies, locked.index, locked.lock);
    const auto lines = index.read_lines(locked.lock);
    const CopyRecords records(locked.copies, false);
    const RecordLoader load = [&records](const std::string& name) {
        auto record = records.load(name);
        // A record without a uid counts as none, as in restore_copy, so its copy is matched by
        // name instead.
        return record && record->uid ? record : std::nullopt;
    };
    locked.entries = file_name ? map_entries_named(lines, *file_name, records.names(), load, folder_)
                               : map_entries_by_name(lines, records.names(), load, folder_);
    return locked;
}

std::vector<QuarantineEntry> QuarantineStore::entries() const {
    return lock_for_entries(std::nullopt).entries;
}

std::string QuarantineStore::restore_entry(const QuarantineEntry& entry) const {
    try {
        // Maps only the lines sharing the entry's file name. The lock stays held in `locked` until
        // this call returns.
        const Locked locked = lock_for_entries(entry_file_name(entry.line));
        const auto position = find_entry(locked.entries, entry);
        if (!position) return "not restored: " + entry.line + " is no longer in quarantine";
        if (entry.copy.empty()) return "not restored: no quarantined copy of " + entry.line;
        // The copy's file name is taken from its full path, and restore_copy checks it against its
        // record again.
        restore_copy(locked.copies, std::string(entry_file_name(entry.copy)), entry.line);
        try {
            // The copy is already back at this point, so a failure here is only logged and the
            // call still reports success.
            locked.index.remove_line(locked.lock, entry.line, position->line_occurrence);
        } catch (const std::exception& error) {
            platform::log_component_line("quarantine",
                                         "restored " + entry.line + " but kept its line: " + error.what());
        }
        return "restored";
    } catch (const std::exception& error) {
        return std::string("not restored: ") + error.what();
    } catch (...) {
        return "not restored: unknown error";
    }
}

bool QuarantineStore::delete_entry(const QuarantineEntry& entry) const {
    const Locked locked = lock_for_entries(entry_file_name(entry.line));
    const auto position = find_entry(locked.entries, entry);
    if (!position) return false;
    // Lines without records can share one fallback copy. The file is kept while any other entry
    // still names it.
    const bool shared = std::count_if(locked.entries.begin(), locked.entries.end(),
                                      [&](const QuarantineEntry& e) { return e.copy == entry.copy; }) > 1;
    if (!entry.copy.empty() && !shared) {
        const std::string copy_name(entry_file_name(entry.copy));
        // A copy that is already gone (ENOENT) still lets its record and line be removed.
        if (::unlinkat(locked.copies.get(), copy_name.c_str(), 0) != 0 && errno != ENOENT)
            throw sys_error("cannot delete " + entry.copy);
        CopyRecords(locked.copies, false).remove(copy_name);
    }
    locked.index.remove_line(locked.lock, entry.line, position->line_occurrence);
    return true;
}

}  // namespace quarantine
