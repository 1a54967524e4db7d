/*
 * Stores strings under one mutex and wakes every waiter on each add, so waits for different counts
 * each recheck the size.
 */
#include "test_support/inbox.h"

#include <utility>

namespace test_support {

void Inbox::add(std::string message) {
    const std::lock_guard lock(mutex_);
    messages_.push_back(std::move(message));
    arrived_.notify_all();
}

bool Inbox::wait_for(std::size_t count) {
    std::unique_lock lock(mutex_);
    // The predicate guards against spurious wakeups, and a count of zero returns true at once.
    return arrived_.wait_for(lock, kPatience, [&] { return messages_.size() >= count; });
}

std::vector<std::string> Inbox::messages() const {
    const std::lock_guard lock(mutex_);
    return messages_;
}

}  // namespace test_support
