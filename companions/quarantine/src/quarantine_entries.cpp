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
    std::map<std::string, std::vector<const std::pair<std::string, CopyRecord>*>> copies_of_path;
    std::set<std::string> recorded;
    for (const auto& record : records) {
        copies_of_path[record.second.path].push_back(&record);
        recorded.insert(record.first);
    }
    for (auto& [path, copies] : copies_of_path)
        std::sort(copies.begin(), copies.end(), [](const auto* a, const auto* b) {
            return std::pair(a->second.moved_ns, a->first) < std::pair(b->second.moved_ns, b->first);
        });

    std::vector<QuarantineEntry> entries;
    std::map<std::string, std::size_t> matched;                       // records of a path given to lines so far
    std::map<std::pair<std::string, std::string>, std::size_t> seen;  // entries of each line and copy so far
    for (const auto& line : lines) {
        QuarantineEntry entry{line, {}, 0};
        const auto found = copies_of_path.find(line);
        std::size_t& used = matched[line];
        if (found != copies_of_path.end() && used < found->second.size()) {
            entry.copy = folder + "/" + found->second[used++]->first;
        } else {
            const std::string own(entry_file_name(line));
            if (!own.empty() && !recorded.count(own)) entry.copy = (folder + "/").append(own);
        }
        entry.occurrence = seen[{entry.line, entry.copy}]++;
        entries.push_back(std::move(entry));
    }
    return entries;
}

std::optional<EntryPosition> find_entry(const std::vector<QuarantineEntry>& entries, const QuarantineEntry& wanted) {
    const auto found = std::find(entries.begin(), entries.end(), wanted);
    if (found == entries.end()) return std::nullopt;
    const auto same_line = [&](const QuarantineEntry& e) { return e.line == wanted.line; };
    return EntryPosition{static_cast<std::size_t>(found - entries.begin()),
                         static_cast<std::size_t>(std::count_if(entries.begin(), found, same_line))};
}

// The page's operations on entries (quarantine_store.h).
QuarantineStore::Locked QuarantineStore::lock_for_entries() const {
    const QuarantineIndex index(folder_);
    if (::access(folder_.c_str(), F_OK) != 0) throw sys_error("cannot read " + index.index_path());
    Locked locked{open_folder_of_copies(false), index, index.lock(), {}};
    settle_unfinished_moves(locked.copies, locked.index, locked.lock);
    const auto lines = index.read_lines(locked.lock);
    locked.entries = map_entries(lines, CopyRecords(locked.copies, false).load_all(), folder_);
    return locked;
}

std::vector<QuarantineEntry> QuarantineStore::entries() const {
    return lock_for_entries().entries;
}

std::string QuarantineStore::restore_entry(const QuarantineEntry& entry) const {
    try {
        const Locked locked = lock_for_entries();
        const auto position = find_entry(locked.entries, entry);
        if (!position) return "not restored: " + entry.line + " is no longer in quarantine";
        if (entry.copy.empty()) return "not restored: no quarantined copy of " + entry.line;
        restore_copy(locked.copies, std::string(entry_file_name(entry.copy)), entry.line);
        try {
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
    const Locked locked = lock_for_entries();
    const auto position = find_entry(locked.entries, entry);
    if (!position) return false;
    const bool shared = std::count_if(locked.entries.begin(), locked.entries.end(),
                                      [&](const QuarantineEntry& e) { return e.copy == entry.copy; }) > 1;
    if (!entry.copy.empty() && !shared) {
        const std::string copy_name(entry_file_name(entry.copy));
        if (::unlinkat(locked.copies.get(), copy_name.c_str(), 0) != 0 && errno != ENOENT)
            throw sys_error("cannot delete " + entry.copy);
        CopyRecords(locked.copies, false).remove(copy_name);
    }
    locked.index.remove_line(locked.lock, entry.line, position->line_occurrence);
    return true;
}

}  // namespace quarantine
