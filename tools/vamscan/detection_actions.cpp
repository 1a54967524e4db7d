#include "tools/vamscan/detection_actions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "gui/scanning/remediation.h"
#include "platform/rename_no_replace.h"
#include "platform/write_all.h"

namespace vamscan {
namespace {

// As the quarantine numbers its copies: NAME, NAME.1, NAME.2 ...
constexpr int kMostNumbers = 1000;

std::string numbered(const std::string& name, int number) {
    return number == 0 ? name : name + "." + std::to_string(number);
}

std::string base_name(const std::string& path) {
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

ActionOutcome failed(int error_number) {
    return {false, {}, std::strerror(error_number)};
}

// A moved threat should not be started by a click in its new folder.
void drop_execute_bits(int folder, const std::string& name) {
    platform::UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (file && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode))
        ::fchmod(file.get(), info.st_mode & 07666 & ~mode_t{S_ISUID | S_ISGID});
}

// The content of source into a new file under a free name of folder, synced, then the source
// removed; undone when the source cannot be removed, so the threat is never in both places.
ActionOutcome copy_across(const std::string& path, int folder, const std::string& folder_path,
                          const std::string& name) {
    platform::UniqueFd source(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat info {};
    if (!source || ::fstat(source.get(), &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return {false, {}, "not a regular file"};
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
        if (::fsync(target.get()) != 0) return undo(errno);
        if (::unlink(path.c_str()) != 0) return undo(errno);
        std::string destination = folder_path;
        destination.append("/").append(candidate);
        return {true, std::move(destination), {}};
    }
    return {false, {}, "every numbered name is taken"};
}

}  // namespace

DetectionActions::DetectionActions(Action action, const std::string& move_folder) : action_(action) {
    if (action != Action::Move) return;
    move_folder_ = move_folder;
    while (move_folder_.size() > 1 && move_folder_.ends_with('/')) move_folder_.pop_back();
    move_folder_fd_.reset(::open(move_folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!move_folder_fd_) throw std::runtime_error("cannot move files to " + move_folder + ": " + std::strerror(errno));
}

ActionOutcome DetectionActions::apply(const std::string& path) const {
    switch (action_) {
        case Action::Remove:
            return remove(path);
        case Action::Quarantine:
            return quarantine(path);
        case Action::Move:
            return move(path);
        case Action::None:
            break;
    }
    return {};
}

ActionOutcome DetectionActions::remove(const std::string& path) const {
    if (::unlink(path.c_str()) != 0) return failed(errno);
    return {true, {}, {}};
}

ActionOutcome DetectionActions::quarantine(const std::string& path) const {
    std::string reason;
    std::string copy = remediation::move_to_quarantine(path, &reason);
    if (copy == "-1") return {false, {}, reason.empty() ? "the quarantine refused it" : reason};
    return {true, std::move(copy), {}};
}

ActionOutcome DetectionActions::move(const std::string& path) const {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) return failed(errno);
    if (!S_ISREG(info.st_mode)) return {false, {}, "not a regular file"};
    const std::string name = base_name(path);
    const int folder = move_folder_fd_.get();
    for (int number = 0; number < kMostNumbers; ++number) {
        const std::string candidate = numbered(name, number);
        const auto renamed = platform::rename_no_replace(AT_FDCWD, path.c_str(), folder, candidate.c_str());
        if (renamed) {
            drop_execute_bits(folder, candidate);
            return {true, move_folder_ + "/" + candidate, {}};
        }
        if (renamed.error == EXDEV) return copy_across(path, folder, move_folder_, name);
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
