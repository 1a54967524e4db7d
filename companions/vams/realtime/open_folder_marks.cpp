#include "companions/vams/realtime/open_folder_marks.h"

#include <dirent.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "companions/vams/daemon_log.h"
#include "platform/escaped_text.h"

namespace vams {
namespace {

// A folder made, or moved in, below a marked one. One moved within the roots is told of as moved
// in, which also puts right the paths recorded below it; one moved out keeps its marks.
constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;

bool is_folder(const std::string& parent, const struct dirent& entry) {
    if (entry.d_type == DT_DIR) return true;
    if (entry.d_type != DT_UNKNOWN) return false;
    struct stat info {};
    return ::lstat((parent + "/" + entry.d_name).c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

OpenFolderMarks::OpenFolderMarks(FanotifyGroup& group, std::vector<std::string> roots)
    : group_(group), roots_(std::move(roots)) {}

bool OpenFolderMarks::start(std::vector<std::string>& marked_roots, std::string* why) {
    inotify_.reset(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
    if (!inotify_) {
        if (why != nullptr) *why = std::string("inotify_init1: ") + std::strerror(errno);
        return false;
    }
    for (const auto& root : roots_) {
        const std::size_t before = folders_.size();
        mark_tree(root, false);
        if (folders_.size() > before) marked_roots.push_back(root);
    }
    return true;
}

bool OpenFolderMarks::mark_one(const std::string& folder, bool& is_new) {
    if (folders_.size() >= kMostFolders) {
        if (!said_too_many_)
            log_line(LogLevel::Warning, "real-time protection scans opened files in only " +
                                            std::to_string(kMostFolders) + " folders; " +
                                            platform::escape_control_characters(folder) + " and others are not");
        said_too_many_ = true;
        return false;
    }
    // The watch first: a folder made while this one is listed below is then told of, not missed.
    const int watch = ::inotify_add_watch(inotify_.get(), folder.c_str(), kFolderEvents);
    std::string why;
    int error_number = 0;
    if (watch < 0) {
        error_number = errno;
        why = std::string("inotify_add_watch: ") + std::strerror(error_number);
    } else if (!group_.mark_folder(folder, &why)) {
        error_number = errno;  // kept by mark_folder
    }
    if (error_number != 0) {
        // A folder removed again before we got to it is no news.
        if (error_number != ENOENT)
            log_limited("realtime mark", LogLevel::Warning,
                        "real-time protection does not scan files opened in " +
                            platform::escape_control_characters(folder) + ": " + why);
        return false;
    }
    auto [at, inserted] = folders_.try_emplace(watch, folder);
    if (!inserted) at->second = folder;  // moved: the same watch under its new path
    is_new = inserted;
    return true;
}

void OpenFolderMarks::mark_tree(const std::string& top, bool again) {
    std::vector<std::string> pending{top};
    while (!pending.empty()) {
        const std::string folder = std::move(pending.back());
        pending.pop_back();
        bool is_new = false;
        if (!mark_one(folder, is_new) || (!is_new && !again)) continue;
        const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir(folder.c_str()), ::closedir);
        if (!listing) continue;
        while (const struct dirent* entry = ::readdir(listing.get())) {
            const std::string_view name = entry->d_name;
            if (name == "." || name == "..") continue;
            if (is_folder(folder, *entry)) pending.push_back(folder + "/" + entry->d_name);
        }
    }
}

void OpenFolderMarks::take_changes() {
    alignas(struct inotify_event) char buffer[16 * 1024];
    bool walk_again = false;
    std::vector<std::string> made;
    for (;;) {
        const ssize_t got = ::read(inotify_.get(), buffer, sizeof buffer);
        if (got <= 0) break;  // EAGAIN: drained
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const struct inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(struct inotify_event) + event->len);
            if ((event->mask & IN_Q_OVERFLOW) != 0) {
                walk_again = true;
            } else if ((event->mask & IN_IGNORED) != 0) {
                folders_.erase(event->wd);  // removed: the kernel dropped its watch and mark
            } else if ((event->mask & IN_ISDIR) != 0 && event->len > 0) {
                const auto parent = folders_.find(event->wd);
                if (parent != folders_.end()) made.push_back(parent->second + "/" + event->name);
            }
        }
    }
    for (const auto& folder : made) mark_tree(folder, true);
    // Events were lost: every folder below the roots is looked at anew.
    if (walk_again)
        for (const auto& root : roots_) mark_tree(root, true);
}

}  // namespace vams
