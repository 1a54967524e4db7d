/*
 * Merges the pending increments into the databases in two phases. First merge reads the installed
 * version, lists and reads every pending increment, and reads each database into a DatabaseMerge
 * that holds its change lines. Only then does it replace each changed database and record the
 * version reached. merge_pending_increments turns any exception into a failed MergeOutcome.
 */
#include "companions/sigfuse/merge_run.h"

#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "companions/sigfuse/database_merge.h"
#include "companions/sigfuse/installed_version.h"
#include "companions/sigfuse/pending_increments.h"
#include "platform/app_paths.h"
#include "platform/text_file.h"

namespace sigfuse {
namespace {

struct DatabaseFile {
    const char* name;
    TargetDatabase database;
};

// Databases are read, written and named in the report in this order, so the signature database is
// the first file replaced.
constexpr DatabaseFile kDatabaseFiles[] = {
    {platform::kSignatureDbName, TargetDatabase::Signatures},
    {platform::kNamesDbName, TargetDatabase::Names},
};

// The pointers point into the increments' lines, in increment order and then line order; they stay
// valid only while increments is neither changed nor destroyed, and merge holds it const until it
// returns.
std::vector<const IncrementLine*> changes_to(TargetDatabase database, const std::vector<Increment>& increments) {
    std::vector<const IncrementLine*> changes;
    for (const auto& increment : increments)
        for (const auto& line : increment.lines)
            if (line.database == database) changes.push_back(&line);
    return changes;
}

std::vector<Increment> read_increments(const std::string& work_folder, const std::vector<PendingIncrement>& pending) {
    std::vector<Increment> increments;
    for (const auto& file : pending) {
        increments.push_back(read_increment_file(work_folder + "/" + file.file_name));
        if (increments.back().version != file.version)
            throw BadIncrement(file.file_name + ": line 1: the header names increment " +
                               std::to_string(increments.back().version));
    }
    return increments;
}

std::string merged_report(const std::vector<PendingIncrement>& pending, const std::string& changed_databases) {
    const auto& first = pending.front().file_name;
    const auto& last = pending.back().file_name;
    // With 9.dat and 10.dat pending and one database changed, this gives "merged 9.dat to 10.dat
    // into NAME: database version 10".
    return "merged " + (pending.size() == 1 ? first : first + " to " + last) + " into " +
           (changed_databases.empty() ? "no database (nothing changed)" : changed_databases) + ": database version " +
           std::to_string(pending.back().version);
}

MergeOutcome merge(const std::string& work_folder, const std::string& data_root) {
    const DatabaseVersion installed = installed_database_version(data_root);
    const auto pending = pending_increments(work_folder, installed);
    if (pending.empty()) return {true, installed, "nothing newer than database version " + std::to_string(installed)};
    const auto increments = read_increments(work_folder, pending);

    std::vector<DatabaseMerge> merges;
    for (const auto& file : kDatabaseFiles) {
        merges.emplace_back(changes_to(file.database, increments));
        // A database that cannot be read or parsed stops the run here, before the write loop, so
        // no file has been replaced yet.
        merges.back().read(data_root + "/" + file.name);
    }
    std::string changed;
    for (std::size_t i = 0; i < merges.size(); ++i) {
        if (!merges[i].changed()) continue;
        const std::string path = data_root + "/" + kDatabaseFiles[i].name;
        if (const int error = platform::replace_file(path, merges[i].merged_text()); error != 0)
            throw std::runtime_error(path + ": " + std::strerror(error));
        changed += (changed.empty() ? "" : " and ") + std::string(kDatabaseFiles[i].name);
    }
    record_database_version(data_root, pending.back().version);
    return {true, pending.back().version, merged_report(pending, changed)};
}

}  // namespace

MergeOutcome merge_pending_increments(const std::string& work_folder, const std::string& data_root) noexcept {
    try {
        return merge(work_folder, data_root);
    } catch (const std::bad_alloc&) {
        return {false, 0, "out of memory"};
    } catch (const std::exception& e) {
        return {false, 0, e.what()};
    }
}

}  // namespace sigfuse
