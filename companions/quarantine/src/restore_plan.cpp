#include "companions/quarantine/src/restore_plan.h"

namespace quarantine {
namespace {

constexpr mode_t kSetIdBits = S_ISUID | S_ISGID;

bool vouches_for(const CopyRecord& record, const struct stat& copy) {
    return record.written_by == copy.st_uid && !record.others_may_write;
}

// The owner the restored file gets: root sets it (the recorded one when the record's writer
// could have owned the file, else the copy's); anyone else makes files of their own.
FileOwner final_owner(const CopyRecord* record, const struct stat& copy, uid_t me, std::optional<FileOwner>& chosen) {
    if (me != 0) return {me, copy.st_gid};
    chosen = FileOwner{copy.st_uid, copy.st_gid};
    if (record != nullptr && record->uid && (record->written_by == 0 || record->written_by == *record->uid))
        chosen = FileOwner{*record->uid, record->gid};
    return *chosen;
}

}  // namespace

RestorePlan plan_restore(const std::optional<CopyRecord>& record, const struct stat& copy,
                         const std::optional<CopyContent>& content, uid_t me) {
    RestorePlan plan;
    const FileOwner owner = final_owner(record ? &*record : nullptr, copy, me, plan.owner);
    if (!record) {
        plan.mode = copy.st_mode & 0777;
        return plan;
    }
    const bool vouched = vouches_for(*record, copy);
    plan.mode = record->mode & 07777;
    if (record->uid) {
        if (!vouched) {
            plan.refusal = "its record was not written by the owner of the copy alone";
        } else if (!content || !(*content == record->content)) {
            plan.refusal = "the copy changed since it was quarantined";
        }
        if (owner.uid != *record->uid) plan.mode &= ~mode_t{S_ISUID};
        if (owner.gid != record->gid) plan.mode &= ~mode_t{S_ISGID};
    } else if (!vouched) {
        plan.mode &= ~kSetIdBits;
    }
    return plan;
}

}  // namespace quarantine
