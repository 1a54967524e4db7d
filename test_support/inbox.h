// Texts that callbacks on other threads hand over, and a bounded wait for them.
#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace test_support {

// Every wait of a test gives up after this long and fails the test, so a fault shows as a
// failure instead of a hang. No result depends on how fast anything runs.
inline constexpr std::chrono::seconds kPatience{10};

class Inbox {
public:
    void add(std::string message);
    // True once at least count messages arrived; false after kPatience.
    bool wait_for(std::size_t count);
    // In arrival order.
    std::vector<std::string> messages() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::vector<std::string> messages_;
};

}  // namespace test_support
