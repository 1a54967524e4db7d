/*
 * Carries out --remove, --quarantine or --move on an infected file. Removal and moving act through
 * the walk's open folder descriptor, and only while device and inode show the entry is still the
 * scanned file; quarantine hands the folder, name and identity to the quarantine store. Moving
 * renames without replacing, trying NAME, NAME.1 and onward, and across file systems copies to a
 * new file, syncs, then unlinks the source. Each path returns an ActionOutcome, which outcome_text
 * and action_name turn into output text.
 */
#include "tools/vamscan/detection_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "companions/quarantine/src/quarantine_store.h"
#include "platform/rename_no_replace.h"
#include "platform/write_all.h"

namespace vamscan {
namespace {

// As the quarantine numbers its copies: NAME, NAME.1, NAME.2 ...
constexpr int kMostNumbers = 1000;

// numbered("a.exe", 0) is "a.exe" and numbered("a.exe", 2) is "a.exe.2".
std::string numbered(const std::string& name, int number) {
    return number == 0 ? name : name + "." + std::to_string(number);
}

ActionOutcome failed(int error_number) {
    return {false, {}, std::strerror(error_number)};
}

constexpr const char* kNotScannedFile = "no longer the file that was scanned";

// True when (folder, name) still is the regular file that was scanned; errno set otherwise.
bool still_scanned(const WalkItem& item, const ScanResult& scanned) {
    struct stat info {};
    // The name is resolved relative to the walk's folder descriptor without following a final
    // link, so a link put in place of the file fails the regular-file test.
    if (::fstatat(item.folder->get(), item.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return false;
    return S_ISREG(info.st_mode) && info.st_dev == scanned.device && info.st_ino == scanned.inode;
}

// What an action that could not address the scanned file says.
ActionOutcome not_the_scanned_file(int error_number) {
    // A vanished entry reports the system's no-such-file text; a stat failure for any other
    // reason, or an entry that is now another file, reports kNotScannedFile.
    return error_number == ENOENT ? failed(ENOENT) : ActionOutcome{false, {}, kNotScannedFile};
}

// A moved threat should not be started by a click in its new folder.
void drop_execute_bits(int folder, const std::string& name) {
    // The file is checked as a regular file through the opened descriptor; O_NOFOLLOW refuses a
    // link and O_NONBLOCK keeps the open from blocking on a fifo.
    platform::UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    // 07666 clears every execute bit and the next mask clears set-user and set-group id, so 04755
    // becomes 0644.
    if (file && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(file.get(), info.st_mode & 07666 & ~mode_t{S_ISUID | S_ISGID});
}

// The content of source into a new file under a free name of folder, synced, then the source
// removed; undone when the source cannot be removed, so the threat is never in both places.
ActionOutcome copy_across(const WalkItem& item, const ScanResult& scanned, int folder, const std::string& folder_path,
                          const std::string& name) {
    platform::UniqueFd source(
        ::openat(item.folder->get(), item.name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0) return not_the_scanned_file(errno);
    // The opened source must be the scanned file; once it is, the copy reads that object even if
    // the name is swapped.
    if (!S_ISREG(info.st_mode) || info.st_dev != scanned.device || info.st_ino != scanned.inode)
        return {false, {}, kNotScannedFile};
    for (int number = 0; number < kMostNumbers; ++number) {
        const std::string candidate = numbered(name, number);
        platform::UniqueFd target(::openat(folder, candidate.c_str(),
                                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, info.st_mode & 0666));
        if (!target && errno == EEXIST) continue;
        if (!target) return failed(errno);
        const auto undo = [&](int error_number) {
            ::unlinkat(folder, candidate.c_str(), 0);
            return failed(error_number);
        };
        std::array<char, 65536> chunk{};
        for (;;) {
            const ssize_t got = ::read(source.get(), chunk.data(), chunk.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) return undo(errno);
            if (got == 0) break;
            if (!platform::write_all(target.get(), {chunk.data(), static_cast<std::size_t>(got)})) return undo(errno);
        }
        // The copy is on disk before the source, its only other instance, is removed.
        if (::fsync(target.get()) != 0) return undo(errno);
        // The name may have been pointed at another file during the copy; that file is left alone
        // and the copy is deleted.
        if (!still_scanned(item, scanned)) {
            ::unlinkat(folder, candidate.c_str(), 0);
            return {false, {}, kNotScannedFile};
        }
        if (::unlinkat(item.folder->get(), item.name.c_str(), 0) != 0) return undo(errno);
        std::string destination = folder_path;
        destination.append("/").append(candidate);
        return {true, std::move(destination), {}};
    }
    return {false, {}, "every numbered name is taken"};
}

}  // namespace

DetectionActions::DetectionActions(Action action, const std::string& move_folder, const std::string& data_root)
    : action_(action), data_root_(data_root) {
    if (action != Action::Move) return;
    move_folder_ = move_folder;
    while (move_folder_.size() > 1 && move_folder_.ends_with('/')) move_folder_.pop_back();
    move_folder_fd_.reset(::open(move_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!move_folder_fd_) throw std::runtime_error("cannot move files to " + move_folder + ": " + std::strerror(errno));
}

ActionOutcome DetectionActions::apply(const WalkItem& item, const ScanResult& scanned) const {
    // Without an open folder no entry can be checked, so nothing is attempted.
    if (!item.folder) return {false, {}, kNotScannedFile};
    switch (action_) {
        case Action::Remove:
            return remove(item, scanned);
        case Action::Quarantine:
            return quarantine(item, scanned);
        case Action::Move:
            return move(item, scanned);
        case Action::None:
            break;
    }
    return {};
}

ActionOutcome DetectionActions::remove(const WalkItem& item, const ScanResult& scanned) const {
    // errno is cleared so that a stat which succeeds on a different file leaves it at zero and
    // reports kNotScannedFile, not an old error.
    errno = 0;
    if (!still_scanned(item, scanned)) return not_the_scanned_file(errno);
    if (::unlinkat(item.folder->get(), item.name.c_str(), 0) != 0) return failed(errno);
    return {true, {}, {}};
}

ActionOutcome DetectionActions::quarantine(const WalkItem& item, const ScanResult& scanned) const {
    try {
        // A store is built for each call from the data root, and any exception becomes the reason
        // text.
        const quarantine::QuarantineStore store(data_root_);
        return {true, store.quarantine_scanned(*item.folder, item.name, scanned.device, scanned.inode), {}};
    } catch (const std::exception& e) {
        return {false, {}, e.what()};
    }
}

ActionOutcome DetectionActions::move(const WalkItem& item, const ScanResult& scanned) const {
    const int folder = move_folder_fd_.get();
    for (int number = 0; number < kMostNumbers; ++number) {
        errno = 0;
        // The entry is checked again before every try, since it may change between attempts.
        if (!still_scanned(item, scanned)) return not_the_scanned_file(errno);
        const std::string candidate = numbered(item.name, number);
        const auto renamed =
            platform::rename_no_replace(item.folder->get(), item.name.c_str(), folder, candidate.c_str());
        if (renamed) {
            drop_execute_bits(folder, candidate);
            return {true, move_folder_ + "/" + candidate, {}};
        }
        // EXDEV means the target folder is on another file system; copy_across then numbers names
        // on its own, starting from zero.
        if (renamed.error == EXDEV) return copy_across(item, scanned, folder, move_folder_, item.name);
        if (renamed.error != EEXIST) return failed(renamed.error);
    }
    return {false, {}, "every numbered name is taken"};
}

std::string outcome_text(Action action, const ActionOutcome& outcome) {
    if (!outcome.done) {
        const char* verb = action == Action::Remove ? "remove" : action == Action::Quarantine ? "quarantine" : "move";
        return std::string("Can't ") + verb + ": " + outcome.reason;
    }
    switch (action) {
        case Action::Remove:
            return "Removed";
        case Action::Quarantine:
            return "Quarantined as " + outcome.destination;
        case Action::Move:
            return "Moved to " + outcome.destination;
        case Action::None:
            break;
    }
    return {};
}

const char* action_name(Action action) {
    switch (action) {
        case Action::Remove:
            return "remove";
        case Action::Quarantine:
            return "quarantine";
        case Action::Move:
            return "move";
        case Action::None:
            break;
    }
    return "none";
}

}  // namespace vamscan
