// Which of the scan server's notices of refused programs reach the desktop: one per program a
// minute, and at most kShownPerMinute in all, so a program started in a loop (or a folder of
// them) does not bury the desktop; every one goes to the log.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace guardian {

class BlockedNotices {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kQuiet{60};
    static constexpr std::size_t kShownPerMinute = 5;

    struct Notice {
        std::string title;
        std::string text;
    };
    struct Decision {
        std::optional<Notice> notice;  // nullopt: log only
        std::string log;               // empty for a message that is no notice of ours
    };
    Decision take(std::string_view message, Clock::time_point now);

private:
    std::map<std::string, Clock::time_point> last_shown_;  // per program path
    std::deque<Clock::time_point> shown_;                  // within the last minute
};

}  // namespace guardian
