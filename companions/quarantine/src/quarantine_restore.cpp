// Restoring a quarantined copy to its former path (QuarantineStore::restore).
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/account_rights.h"
#include "companions/quarantine/src/copy_placement.h"
#include "companions/quarantine/src/former_path.h"
#include "companions/quarantine/src/quarantine_store.h"
#include "companions/quarantine/src/restore_plan.h"
#include "platform/component_log.h"

namespace quarantine {
namespace {

// When the caller is not the copy's owner, the restore goes on only if account_may_write allows
// that owner to write the target folder.
void refuse_foreign_target(const platform::UniqueFd& target, const struct stat& copy, const std::string& former) {
    struct stat folder {};
    if (copy.st_uid == ::geteuid()) return;
    if (::fstat(target.get(), &folder) != 0) throw sys_error("cannot examine the folder of " + former);
    if (!account_may_write(folder, copy.st_uid))
        throw Refusal("the owner of the copy may not write the folder of " + former);
}
platform::UniqueFd open_target_folder(const std::string& folder, const std::string& former) {
    try {
        return open_folder_without_links(folder);
    } catch (const std::system_error& error) {
        // A link on the way becomes a Refusal naming the former path; any other system error is
        // rethrown unchanged.
        if (error.code().value() == ELOOP) throw Refusal("a symbolic link stands on the way to " + former);
        throw;
    }
}

// The copy's name within the quarantine folder `folder`, or empty when `copy` is not a path of
// one of its entries.
std::string name_in_folder(const std::string& copy, const std::string& folder) {
    const std::string prefix = folder + "/";
    // Example: with folder /d/Quarantine, /d/Quarantine/a.1 gives "a.1". /d/Quarantine/sub/a and
    // /d/Quarantine/.. give empty.
    if (copy.compare(0, prefix.size(), prefix) != 0) return {};
    std::string name = copy.substr(prefix.size());
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) return {};
    return name;
}

}  // namespace

void QuarantineStore::restore(const std::string& copy, const std::string& former) const {
    // Called for its refusals, before anything is opened or locked.
    split_full_path(former);
    const std::string copy_name = name_in_folder(copy, folder_);
    if (copy_name.empty()) throw Refusal(copy + " is not the quarantined copy of " + former);
    refuse_reserved(copy_name);
    if (::access(folder_.c_str(), F_OK) != 0) throw Refusal("no quarantined copy " + copy);
    const platform::UniqueFd copies = open_folder_of_copies(false);
    const QuarantineIndex index(folder_);
    const auto lock = index.lock();
    // Unfinished moves are settled under the lock before the copy is examined, as every operation
    // does.
    settle_unfinished_moves(copies, index, lock);
    restore_copy(copies, copy_name, former);
}

void QuarantineStore::restore_copy(const platform::UniqueFd& copies, const std::string& copy_name,
                                   const std::string& former) const {
    const FormerPath split = split_full_path(former);
    const std::string copy = folder_ + "/" + copy_name;
    struct stat st {};
    if (!stat_entry(copies, copy_name, st)) throw Refusal("no quarantined copy " + copy);
    if (!S_ISREG(st.st_mode)) throw Refusal(copy + " is not a regular file");
    const CopyRecords records(copies, false);
    const auto record = records.load(copy_name);
    // With a uid-bearing record, the record's path must equal `former`. Without one, the copy's
    // name must equal former's file name, so a numbered copy without a record never belongs.
    const bool belongs = record && record->uid ? record->path == former : copy_name == split.name;
    if (!belongs) throw Refusal(copy + " is not the quarantined copy of " + former);
    // The content is read only when the record has a uid. plan_restore uses it to pick the mode
    // and owner, or a refusal.
    const auto content = record && record->uid ? content_of(copies, copy_name, st) : std::nullopt;
    const RestorePlan plan = plan_restore(record, st, content, ::geteuid());
    if (!plan.refusal.empty()) throw Refusal(copy + ": " + plan.refusal);

    const platform::UniqueFd target = open_target_folder(split.folder, former);
    refuse_foreign_target(target, st, former);
    const std::string occupied = "a file now stands at " + former;
    struct stat there {};
    // An occupied target is refused here, and `occupied` is also the message place() uses.
    if (stat_entry(target, split.name, there)) throw Refusal(occupied);

    // When place returns true, only the owner and mode are reapplied, and their failure is just
    // logged. When it returns false, the source copy is removed. If that removal fails, the placed
    // file is unlinked so the copy is not left in two places.
    if (place(copies, copy_name, target, split.name, st, plan.mode, occupied, plan.owner)) {
        if ((plan.owner && !chown_entry(target, split.name, st, *plan.owner)) ||
            !chmod_entry(target, split.name, st, plan.mode))
            platform::log_component_line(
                "quarantine", "restored " + former + " without its owner or permission bits: " + std::strerror(errno));
    } else {
        try {
            remove_entry(copies, copy_name, st, copy);
        } catch (...) {
            ::unlinkat(target.get(), split.name.c_str(), 0);
            throw;
        }
    }
    // The record goes last, only after the copy has left the quarantine folder.
    records.remove(copy_name);
}

}  // namespace quarantine
