#include "companions/quarantine/src/quarantine_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "companions/quarantine/index/system_errors.h"
#include "companions/quarantine/src/copy_placement.h"
#include "companions/quarantine/src/copy_record.h"
#include "companions/quarantine/src/file_moves.h"
#include "companions/quarantine/src/former_path.h"
#include "companions/quarantine/src/step_hook.h"
#include "platform/component_log.h"
#include "platform/trusted_folder.h"

namespace quarantine {
namespace {

constexpr std::size_t kLongestName = 255;
constexpr int kMostCopiesOfOneName = 100000;

// Where the held folder is now, as the kernel names it: the path of a folder that was renamed
// after it was opened is its new one. A folder deleted meanwhile has no path.
std::string descriptor_path(const platform::UniqueFd& folder) {
    const std::string link = "/proc/self/fd/" + std::to_string(folder.get());
    std::string target(4096, '\0');
    const ssize_t length = ::readlink(link.c_str(), target.data(), target.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) throw sys_error("cannot name the folder");
    target.resize(static_cast<std::size_t>(length));
    if (!target.starts_with('/') || target.ends_with(" (deleted)")) throw Refusal("the folder is gone");
    return target;
}

std::size_t count_equal(const std::vector<std::string>& lines, const std::string& text) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), text));
}

// NAME, else NAME.1, NAME.2 ...: the first name that no copy, record or unfinished move holds
// and no index line names as its file name (a line without a record claims that copy).
std::string free_copy_name(const std::string& name, const platform::UniqueFd& copies, const CopyRecords& records,
                           const MoveIntents& intents, const std::vector<std::string>& lines) {
    for (int number = 0; number < kMostCopiesOfOneName; ++number) {
        std::string candidate = number == 0 ? name : name + "." + std::to_string(number);
        if (candidate.size() > kLongestName) break;
        struct stat st {};
        const bool named = std::any_of(lines.begin(), lines.end(),
                                       [&](const std::string& line) { return entry_file_name(line) == candidate; });
        if (!named && !stat_entry(copies, candidate, st) && !records.exists(candidate) && !intents.exists(candidate))
            return candidate;
    }
    throw Refusal("Quarantine holds no free name for another file named " + name);
}

}  // namespace

void refuse_reserved(const std::string& name) {
    for (const char* reserved : {kIndexName, kLockName, kRewriteName, kModesFolderName, kMovesFolderName})
        if (name == reserved) throw Refusal("a file named " + name + " cannot be quarantined");
}

QuarantineStore::QuarantineStore(const std::string& data_root) : folder_(data_root + "/" + kQuarantineFolderName) {}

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
    const FormerPath split = split_full_path(given_path);
    refuse_reserved(split.name);
    // Links another account laid on the way are refused, so that nobody sends the move to a
    // file of the same name elsewhere. The index records the path without symbolic links, so
    // that the restore can refuse every link on its way back (one planted meanwhile could send it
    // anywhere).
    const platform::UniqueFd parent = platform::open_folder_through_trusted_links(split.folder);
    if (!parent && errno == ELOOP) throw Refusal(split.folder + " passes through a link of another account's");
    if (!parent) throw sys_error("cannot open folder " + split.folder);
    const std::string folder = descriptor_path(parent);
    const std::string path = (folder == "/" ? "" : folder) + "/" + split.name;
    struct stat st {};
    if (!stat_entry(parent, split.name, st)) throw Refusal(path + ": no such file");
    return quarantine_entry(parent, path, split.name, st);
}

std::string QuarantineStore::quarantine_scanned(const platform::UniqueFd& folder, const std::string& name, dev_t device,
                                                ino_t inode) const {
    refuse_reserved(name);
    const std::string folder_path = descriptor_path(folder);
    const std::string path = (folder_path == "/" ? "" : folder_path) + "/" + name;
    split_full_path(path);  // the same refusals as a path given by name: CR, LF, no name
    struct stat st {};
    if (!stat_entry(folder, name, st)) throw Refusal(path + ": no such file");
    if (st.st_dev != device || st.st_ino != inode) throw Refusal(path + " is no longer the file that was scanned");
    return quarantine_entry(folder, path, name, st);
}

std::string QuarantineStore::quarantine_entry(const platform::UniqueFd& parent, const std::string& path,
                                              const std::string& name, const struct stat& st) const {
    if (S_ISLNK(st.st_mode)) throw Refusal(path + " is a symbolic link, which is not followed");
    if (!S_ISREG(st.st_mode)) throw Refusal(path + " is not a regular file");

    const platform::UniqueFd copies = open_folder_of_copies(true);
    const QuarantineIndex index(folder_);
    const auto lock = index.lock();
    settle_unfinished_moves(copies, index, lock);
    const MoveIntents intents(copies, true);
    const auto lines = index.read_lines_if_any(lock);
    const std::string copy_name = free_copy_name(name, copies, CopyRecords(copies, true), intents, lines);

    // Written first, so that a crash at any later step leaves what the next call needs to
    // complete or undo this move.
    const MoveIntent intent{
        path, st.st_dev, st.st_ino, st.st_mode & 07777, st.st_uid, st.st_gid, count_equal(lines, path)};
    intents.write(copy_name, intent);
    after_step();
    try {
        index.append_line(lock, path);
        after_step();
        const std::string taken = "Quarantine already holds " + copy_name;
        const bool renamed = place(parent, name, copies, copy_name, st, st.st_mode & kCopyBits, taken, std::nullopt);
        after_step();
        finish_copy(copies, copy_name, intent);
        after_step();
        if (!renamed) {
            remove_entry(parent, name, st, path);
            after_step();
        }
    } catch (...) {
        try {
            settle_move(copies, index, lock, copy_name, intent, Settle::kUndo);
        } catch (const std::exception& error) {
            platform::log_component_line("quarantine", "could not undo the move of " + path + ": " + error.what());
        }
        throw;
    }
    intents.remove(copy_name);
    after_step();
    return folder_ + "/" + copy_name;
}

void QuarantineStore::settle_unfinished_moves(const platform::UniqueFd& copies, const QuarantineIndex& index,
                                              const QuarantineIndex::Lock& lock) const {
    const MoveIntents intents(copies, false);
    for (const auto& copy_name : intents.settleable()) {
        const auto intent = intents.read(copy_name);
        if (!intent) {
            intents.remove(copy_name);  // cut short while written: the move had not begun
            continue;
        }
        try {
            settle_move(copies, index, lock, copy_name, *intent, Settle::kComplete);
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
                                  const QuarantineIndex::Lock& lock, const std::string& copy_name,
                                  const MoveIntent& intent, Settle settle) const {
    struct stat copy {};
    const bool copy_present = stat_entry(copies, copy_name, copy) && S_ISREG(copy.st_mode);
    const bool copy_is_original = copy_present && copy.st_dev == intent.device && copy.st_ino == intent.inode;
    const FormerPath former = split_full_path(intent.path);
    platform::UniqueFd parent;
    try {
        parent = open_folder_without_links(former.folder);
    } catch (const std::exception&) {
        // The former folder is gone or unreachable: the original is not in its place.
    }
    struct stat original {};
    const bool original_present = parent && stat_entry(parent, former.name, original) &&
                                  original.st_dev == intent.device && original.st_ino == intent.inode;

    bool undo = !copy_present || original_present;
    if (copy_present && original_present) {
        // A copy beside its original, or the original's second name (a move by link and unlink).
        if (::unlinkat(copies.get(), copy_name.c_str(), 0) != 0) throw sys_error("cannot remove the copy " + copy_name);
        if (copy_is_original) chmod_entry(parent, former.name, original, intent.mode);
    } else if (copy_is_original && parent && settle == Settle::kUndo) {
        struct stat back {};
        undo = move_by_rename(copies, copy_name, parent, former.name) && stat_entry(parent, former.name, back);
        if (undo && !chmod_entry(parent, former.name, back, intent.mode))
            platform::log_component_line(
                "quarantine", "moved " + intent.path + " back, but could not give it back its permission bits");
    }
    const MoveIntents intents(copies, false);
    if (undo) {
        const std::size_t lines = count_equal(index.read_lines_if_any(lock), intent.path);
        if (lines > intent.lines_before) index.remove_line(lock, intent.path, lines - 1);
        CopyRecords(copies, false).remove(copy_name);
        intents.remove(copy_name);
        return;
    }
    const auto record = CopyRecords(copies, false).load(copy_name);
    if (!record || !record->uid) finish_copy(copies, copy_name, intent);
    if (count_equal(index.read_lines_if_any(lock), intent.path) == intent.lines_before)
        index.append_line(lock, intent.path);
    intents.remove(copy_name);
}

}  // namespace quarantine
