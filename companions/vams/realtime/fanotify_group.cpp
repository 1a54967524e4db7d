/*
 * Wraps one fanotify group: open creates it as non-blocking and close-on-exec, mark and
 * mark_folder add watches, read_events turns the kernel's packed records into FanotifyEvent values
 * that each own the event's descriptor, and answer writes the allow or deny response for a
 * permission event. Failures come back as text built by failure, with errno still set so the
 * caller can tell one failure from another.
 */
#include "companions/vams/realtime/fanotify_group.h"

#include <fcntl.h>
#include <sys/fanotify.h>

#include <cerrno>
#include <cstring>

#include "platform/escaped_text.h"

namespace vams {
namespace {

// Mount and file-system marks hear of executions that wait for an answer and of finished writes;
// opens that wait for an answer come only through mark_folder.
constexpr std::uint64_t kWatchedEvents = FAN_OPEN_EXEC_PERM | FAN_CLOSE_WRITE;

// Leaves errno as it found it, for callers that tell one failure from another.
std::string failure(const char* what, int error_number) {
    std::string text = std::string(what) + ": " + std::strerror(error_number);
    errno = error_number;
    return text;
}

// What fanotify_mark on path returned, and why it failed.
bool marked(int result, const std::string& path, std::string* why) {
    if (result == 0) return true;
    const int error_number = errno;
    if (why != nullptr)
        *why = failure(("fanotify_mark " + platform::escape_control_characters(path)).c_str(), error_number);
    return false;
}

}  // namespace

std::optional<FanotifyGroup> FanotifyGroup::open(std::string* why) {
    // The content class is what allows permission events. O_RDONLY is the mode of each descriptor
    // handed over with an event, and FAN_NONBLOCK lets read_events stop with Drained on EAGAIN.
    const int fd = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE | O_CLOEXEC);
    if (fd < 0) {
        if (why != nullptr) *why = failure("fanotify_init", errno);
        return std::nullopt;
    }
    return FanotifyGroup(platform::UniqueFd(fd));
}

bool FanotifyGroup::mark_folder(const std::string& path, std::string* why) {
    // Not FAN_ONDIR: listing the folder is no open of a file.
    return marked(::fanotify_mark(fd_.get(), FAN_MARK_ADD | FAN_MARK_ONLYDIR | FAN_MARK_DONT_FOLLOW,
                                  FAN_OPEN_PERM | FAN_EVENT_ON_CHILD, AT_FDCWD, path.c_str()),
                  path, why);
}

bool FanotifyGroup::mark(const std::string& path, MarkKind kind, std::string* why) {
    const unsigned flags = FAN_MARK_ADD | (kind == MarkKind::FileSystem ? FAN_MARK_FILESYSTEM : FAN_MARK_MOUNT);
    return marked(::fanotify_mark(fd_.get(), flags, kWatchedEvents, AT_FDCWD, path.c_str()), path, why);
}

FanotifyGroup::ReadEnd FanotifyGroup::read_events(std::vector<FanotifyEvent>& events, int& error_number) {
    alignas(struct fanotify_event_metadata) char buffer[16 * 1024];
    for (;;) {
        const ssize_t got = ::read(fd_.get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) return ReadEnd::Drained;
        // A read of zero bytes counts as a failure with EIO, so the loop cannot spin on it.
        if (got <= 0) {
            error_number = got < 0 ? errno : EIO;
            return ReadEnd::Failed;
        }
        auto* event = reinterpret_cast<const struct fanotify_event_metadata*>(buffer);
        ssize_t left = got;
        for (; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
            // Returns at once on a version mismatch; events appended before it stay in the vector
            // for the caller.
            if (event->vers != FANOTIFY_METADATA_VERSION) return ReadEnd::Foreign;
            FanotifyEvent& taken = events.emplace_back();
            taken.file.reset(event->fd);
            taken.pid = event->pid;
            taken.overflow = (event->mask & FAN_Q_OVERFLOW) != 0;
            taken.execution = (event->mask & FAN_OPEN_EXEC_PERM) != 0;
            // An execution event may also carry FAN_OPEN_PERM; counting it only as an execution
            // keeps each event in one class.
            taken.opening = !taken.execution && (event->mask & FAN_OPEN_PERM) != 0;
            taken.written = (event->mask & FAN_CLOSE_WRITE) != 0;
        }
    }
}

void FanotifyGroup::answer(int event_fd, bool allow) const {
    const struct fanotify_response response { event_fd, static_cast<std::uint32_t>(allow ? FAN_ALLOW : FAN_DENY) };
    // Fails only for an fd the kernel no longer waits on; nothing is left to do then.
    [[maybe_unused]] const ssize_t written = ::write(fd_.get(), &response, sizeof response);
}

}  // namespace vams
