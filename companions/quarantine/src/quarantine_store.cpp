#include "companions/quarantine/src/quarantine_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "companions/quarantine/index/quarantine_index.h"
#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/account_rights.h"
#include "companions/quarantine/src/copy_record.h"
#include "companions/quarantine/src/file_moves.h"
#include "companions/quarantine/src/move_intent.h"
#include "companions/quarantine/src/restore_plan.h"
#include "companions/quarantine/src/step_hook.h"
#include "platform/component_log.h"

namespace quarantine {
namespace {

// A copy's bits: no execute or set-id bits, and nobody but its owner may write it.
constexpr mode_t kCopyBits = 0644;

struct SplitPath {
    std::string folder;
    std::string name;
};

// Only full paths: the former path is what the index records and the restore returns to.
SplitPath split_full_path(const std::string& path) {
    if (path.empty() || path[0] != '/') throw Refusal("\"" + path + "\" is not a full path");
    if (path.find_first_of("\r\n") != std::string::npos)
        throw Refusal("a path holding a line break cannot be recorded in the index");
    const auto slash = path.rfind('/');
    SplitPath split{slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
    if (split.name.empty() || split.name == "." || split.name == "..") throw Refusal(path + " does not name a file");
    return split;
}

// Names the quarantine folder uses for itself; a copy of that name would destroy them.
void refuse_reserved(const std::string& name) {
    for (const char* reserved : {kIndexName, kLockName, kRewriteName, kModesFolderName, kMovesFolderName})
        if (name == reserved) throw Refusal("a file named " + name + " cannot be quarantined");
}

bool may_keep_owner(const struct stat& st) {
    const uid_t me = ::geteuid();
    return me == 0 || st.st_uid == me;
}

dev_t device_of(const platform::UniqueFd& folder) {
    struct stat st {};
    if (::fstat(folder.get(), &st) != 0) throw sys_error("cannot examine a folder");
    return st.st_dev;
}

// Moves (from, name) to (to, name): a rename when both lie on one file system and the caller
// may change the file's mode afterwards, a copy otherwise (the copy is ours to chmod).
// Returns true when renamed.
bool place(const platform::UniqueFd& from, const platform::UniqueFd& to, const std::string& name, const struct stat& st,
           mode_t mode, const std::string& taken_message, const std::optional<FileOwner>& owner) {
    try {
        if (st.st_dev == device_of(to) && may_keep_owner(st) && move_by_rename(from, name, to, name)) {
            sync_folder(to);
            sync_folder(from);
            return true;
        }
        copy_no_replace(from, name, st, to, name, mode, owner);
        return false;
    } catch (const std::system_error& error) {
        if (error.code().value() == EEXIST) throw Refusal(taken_message);
        throw;
    }
}

// Removes (folder, name) when it still is the file `expected` describes.
void remove_entry(const platform::UniqueFd& folder, const std::string& name, const struct stat& expected,
                  const std::string& path) {
    struct stat now {};
    if (!stat_entry(folder, name, now) || !same_file(now, expected))
        throw Refusal(path + " changed while it was copied");
    if (::unlinkat(folder.get(), name.c_str(), 0) != 0) throw sys_error("cannot remove " + path);
    sync_folder(folder);
}

std::string real_folder(const std::string& folder) {
    const std::unique_ptr<char, void (*)(void*)> real(::realpath(folder.c_str(), nullptr), std::free);
    if (!real) throw sys_error("cannot open folder " + folder);
    return real.get();
}

// A copy of another account goes only where that account may write: its own record names the
// place, and root must not put that account's file into a folder of root's.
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
        if (error.code().value() == ELOOP) throw Refusal("a symbolic link stands on the way to " + former);
        throw;
    }
}

// The index's lines; none while there is no index.
std::vector<std::string> lines_of(const QuarantineIndex& index, const QuarantineIndex::Lock& lock) {
    try {
        return index.read_lines(lock);
    } catch (const std::system_error& error) {
        if (error.code() != std::errc::no_such_file_or_directory) throw;
    }
    return {};
}

bool index_names(const QuarantineIndex& index, const QuarantineIndex::Lock& lock, const std::string& name) {
    for (const auto& line : lines_of(index, lock))
        if (entry_file_name(line) == name) return true;
    return false;
}

// Makes the placed copy (folder, name) the quarantiner's own, writable by nobody else, and
// records what its restore needs.
void finish_copy(const platform::UniqueFd& copies, const std::string& name, const MoveIntent& intent) {
    struct stat copy {};
    if (!stat_entry(copies, name, copy) || !S_ISREG(copy.st_mode))
        throw sys_error("cannot find the copy " + name, ENOENT);
    if (copy.st_dev == intent.device && copy.st_ino == intent.inode) {
        const FileOwner me{::geteuid(), ::getegid()};
        if (copy.st_uid != me.uid && !chown_entry(copies, name, copy, me))
            throw sys_error("cannot take over the copy " + name);
        if (!chmod_entry(copies, name, copy, intent.mode & kCopyBits))
            throw sys_error("cannot take the execute bits from " + name);
    }
    const platform::UniqueFd fd(::openat(copies.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !same_file(opened, copy))
        throw sys_error("cannot read the copy " + name);
    CopyRecords(copies, true).save(name, CopyRecord{intent.mode, intent.uid, intent.gid, measure_content(fd.get())});
}

// The size and digest of the copy `st` describes; nullopt when it is not that file any more.
std::optional<CopyContent> content_of(const platform::UniqueFd& copies, const std::string& name,
                                      const struct stat& st) {
    const platform::UniqueFd fd(::openat(copies.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat opened {};
    if (!fd || ::fstat(fd.get(), &opened) != 0 || !same_file(opened, st)) return std::nullopt;
    return measure_content(fd.get());
}

std::size_t count_lines(const QuarantineIndex& index, const QuarantineIndex::Lock& lock, const std::string& text) {
    const auto lines = lines_of(index, lock);
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

}  // namespace

QuarantineStore::QuarantineStore(std::string data_root) : folder_(data_root + "/" + kQuarantineFolderName) {}

platform::UniqueFd QuarantineStore::open_folder_of_copies(bool create) const {
    if (create && ::mkdir(folder_.c_str(), 0700) == 0) {
        // Closed to others; open to the group only where the data root is (the installed
        // layout, where the product's administrators share it), set-group-id kept, and then
        // sticky, so that no member renames or removes another's entries.
        struct stat root {};
        const std::string data_root = folder_.substr(0, folder_.rfind('/'));
        const mode_t group = ::stat(data_root.c_str(), &root) == 0 && (root.st_mode & S_IWGRP) ? 01070 : 0;
        ::chmod(folder_.c_str(), 0700 | group | (root.st_mode & S_ISGID));
    } else if (create && errno != EEXIST) {
        throw sys_error("cannot create " + folder_);
    }
    try {
        auto folder = open_folder(folder_, false);
        if (create) make_sticky_if_shared(folder);
        return folder;
    } catch (const std::system_error& error) {
        if (error.code().value() == ELOOP || error.code().value() == ENOTDIR)
            throw Refusal(folder_ + " is not a folder");
        throw;
    }
}

std::string QuarantineStore::quarantine(const std::string& given_path) const {
    const SplitPath split = split_full_path(given_path);
    const std::string& name = split.name;
    refuse_reserved(name);
    // The index records the path without symbolic links, so that the restore can refuse every
    // link on its way back (one planted meanwhile could send it anywhere).
    const std::string folder = real_folder(split.folder);
    const std::string path = (folder == "/" ? "" : folder) + "/" + name;
    const platform::UniqueFd parent = open_folder_without_links(folder);
    struct stat st {};
    if (!stat_entry(parent, name, st)) throw Refusal(path + ": no such file");
    if (S_ISLNK(st.st_mode)) throw Refusal(path + " is a symbolic link, which is not followed");
    if (!S_ISREG(st.st_mode)) throw Refusal(path + " is not a regular file");

    const platform::UniqueFd copies = open_folder_of_copies(true);
    const QuarantineIndex index(folder_);
    const auto lock = index.lock();
    settle_unfinished_moves(copies, index, lock);
    const MoveIntents intents(copies, true);
    const std::string taken = "Quarantine already holds a file named " + name;
    struct stat held {};
    if (index_names(index, lock, name) || stat_entry(copies, name, held) || intents.exists(name)) throw Refusal(taken);

    // Written first, so that a crash at any later step leaves what the next call needs to
    // complete or undo this move.
    const MoveIntent intent{
        path, st.st_dev, st.st_ino, st.st_mode & 07777, st.st_uid, st.st_gid, count_lines(index, lock, path)};
    intents.write(name, intent);
    after_step();
    try {
        index.append_line(lock, path);
        after_step();
        const bool renamed = place(parent, copies, name, st, st.st_mode & kCopyBits, taken, std::nullopt);
        after_step();
        finish_copy(copies, name, intent);
        after_step();
        if (!renamed) {
            remove_entry(parent, name, st, path);
            after_step();
        }
    } catch (...) {
        try {
            settle_move(copies, index, lock, name, intent, Settle::kUndo);
        } catch (const std::exception& error) {
            platform::log_component_line("quarantine", "could not undo the move of " + path + ": " + error.what());
        }
        throw;
    }
    intents.remove(name);
    after_step();
    return folder_ + "/" + name;
}

void QuarantineStore::settle_unfinished_moves(const platform::UniqueFd& copies, const QuarantineIndex& index,
                                              const QuarantineIndex::Lock& lock) const {
    const MoveIntents intents(copies, false);
    for (const auto& name : intents.settleable()) {
        const auto intent = intents.read(name);
        if (!intent) {
            intents.remove(name);  // cut short while written: the move had not begun
            continue;
        }
        try {
            settle_move(copies, index, lock, name, *intent, Settle::kComplete);
        } catch (const std::exception& error) {
            platform::log_component_line("quarantine",
                                         "could not settle the move of " + intent->path + ": " + error.what());
        }
    }
}

// Decided from what the file system shows. No copy yet, or the original still in its place:
// the move is undone (a copy removed, the line taken out again). A copy whose original is gone
// is kept and the move finished, unless `Settle::kUndo` asks to move a renamed copy back.
void QuarantineStore::settle_move(const platform::UniqueFd& copies, const QuarantineIndex& index,
                                  const QuarantineIndex::Lock& lock, const std::string& name, const MoveIntent& intent,
                                  Settle settle) const {
    struct stat copy {};
    const bool copy_present = stat_entry(copies, name, copy) && S_ISREG(copy.st_mode);
    const bool copy_is_original = copy_present && copy.st_dev == intent.device && copy.st_ino == intent.inode;
    platform::UniqueFd parent;
    try {
        parent = open_folder_without_links(split_full_path(intent.path).folder);
    } catch (const std::exception&) {
        // The former folder is gone or unreachable: the original is not in its place.
    }
    struct stat original {};
    const bool original_present = parent && stat_entry(parent, name, original) && original.st_dev == intent.device &&
                                  original.st_ino == intent.inode;

    bool undo = !copy_present || original_present;
    if (copy_present && original_present) {
        // A copy beside its original, or the original's second name (a move by link and unlink).
        if (::unlinkat(copies.get(), name.c_str(), 0) != 0) throw sys_error("cannot remove the copy " + name);
        if (copy_is_original) chmod_entry(parent, name, original, intent.mode);
    } else if (copy_is_original && parent && settle == Settle::kUndo) {
        struct stat back {};
        undo = move_by_rename(copies, name, parent, name) && stat_entry(parent, name, back);
        if (undo && !chmod_entry(parent, name, back, intent.mode))
            platform::log_component_line(
                "quarantine", "moved " + intent.path + " back, but could not give it back its permission bits");
    }
    const MoveIntents intents(copies, false);
    if (undo) {
        const std::size_t lines = count_lines(index, lock, intent.path);
        if (lines > intent.lines_before) index.remove_line(lock, intent.path, lines - 1);
        CopyRecords(copies, false).remove(name);
        intents.remove(name);
        return;
    }
    const auto record = CopyRecords(copies, false).load(name);
    if (!record || !record->uid) finish_copy(copies, name, intent);
    if (count_lines(index, lock, intent.path) == intent.lines_before) index.append_line(lock, intent.path);
    intents.remove(name);
}

void QuarantineStore::restore(const std::string& copy, const std::string& former) const {
    const SplitPath split = split_full_path(former);
    const std::string& name = split.name;
    if (copy != folder_ + "/" + name) throw Refusal(copy + " is not the quarantined copy of " + former);
    refuse_reserved(name);
    if (::access(folder_.c_str(), F_OK) != 0) throw Refusal("no quarantined copy " + copy);
    const platform::UniqueFd copies = open_folder_of_copies(false);
    const QuarantineIndex index(folder_);
    const auto lock = index.lock();
    settle_unfinished_moves(copies, index, lock);

    struct stat st {};
    if (!stat_entry(copies, name, st)) throw Refusal("no quarantined copy " + copy);
    if (!S_ISREG(st.st_mode)) throw Refusal(copy + " is not a regular file");
    const CopyRecords records(copies, false);
    const auto record = records.load(name);
    const auto content = record && record->uid ? content_of(copies, name, st) : std::nullopt;
    const RestorePlan plan = plan_restore(record, st, content, ::geteuid());
    if (!plan.refusal.empty()) throw Refusal(copy + ": " + plan.refusal);

    const platform::UniqueFd target = open_target_folder(split.folder, former);
    refuse_foreign_target(target, st, former);
    const std::string occupied = "a file now stands at " + former;
    struct stat there {};
    if (stat_entry(target, name, there)) throw Refusal(occupied);

    if (place(copies, target, name, st, plan.mode, occupied, plan.owner)) {
        if ((plan.owner && !chown_entry(target, name, st, *plan.owner)) || !chmod_entry(target, name, st, plan.mode))
            platform::log_component_line(
                "quarantine", "restored " + former + " without its owner or permission bits: " + std::strerror(errno));
    } else {
        try {
            remove_entry(copies, name, st, copy);
        } catch (...) {
            ::unlinkat(target.get(), name.c_str(), 0);
            throw;
        }
    }
    records.remove(name);
}

}  // namespace quarantine
