// The kernel's side of real-time protection: one fanotify group of the content class that
// hears of files about to be executed or, in chosen folders, opened (and waits for our answer)
// and of files whose writing ended. Closing the group lets every waiting execution go, so a server that dies blocks
// nothing.
#pragma once
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/unique_fd.h"

namespace vams {

enum class MarkKind {
    FileSystem,  // every mount of the file system the path lies on (Linux 4.20 and later)
    Mount,       // only what is reached through the mount the path lies on
};

struct FanotifyEvent {
    bool execution = false;  // a permission event: must be answered
    bool opening = false;    // a permission event of an open in a marked folder: must be answered
    bool written = false;    // the file was closed after writing
    bool overflow = false;   // the kernel dropped events: no fd
    platform::UniqueFd file;
    pid_t pid = 0;
};

class FanotifyGroup {
public:
    // Nullopt with the system's reason in why when the kernel or our rights refuse a group.
    static std::optional<FanotifyGroup> open(std::string* why);

    // Watches executions and finished writes below path's file system or mount.
    bool mark(const std::string& path, MarkKind kind, std::string* why);
    // Watches opens of the files directly in the folder (not in its subfolders).
    bool mark_folder(const std::string& path, std::string* why);
    enum class ReadEnd {
        Drained,  // nothing more waits
        Failed,   // a read failed (error_number): out of descriptors, memory; the kernel refused
                  // the execution it could not hand over, the next read may succeed
        Foreign,  // events of a layout we do not know: none can be read
    };
    // Appends what events are waiting, never blocking.
    ReadEnd read_events(std::vector<FanotifyEvent>& events, int& error_number);
    // Lets the execution or open of event_fd's file go on, or makes it fail with EPERM.
    void answer(int event_fd, bool allow) const;
    int fd() const { return fd_.get(); }

private:
    explicit FanotifyGroup(platform::UniqueFd fd) : fd_(std::move(fd)) {}
    platform::UniqueFd fd_;
};

}  // namespace vams
