/*
 * Sets an inotify watch for open and read events on one folder, then reports and drains whatever
 * events have queued since.
 */
#include "test_support/open_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

namespace test_support {

OpenWatch::OpenWatch(const std::string& folder) : inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (!inotify_ || ::inotify_add_watch(inotify_.get(), folder.c_str(), IN_OPEN | IN_ACCESS) < 0)
        throw std::runtime_error("cannot watch " + folder + ": " + std::strerror(errno));
}

bool OpenWatch::touched() {
    bool any = false;
    // The buffer is aligned for inotify_event records. The descriptor is non-blocking, so the
    // reading loop ends once the queue is empty instead of waiting.
    alignas(inotify_event) char events[4096];
    while (::read(inotify_.get(), events, sizeof events) > 0) any = true;
    return any;
}

}  // namespace test_support
