// The paths this program run has asked the scan server about. A verdict is acted on only for
// one of them, so a forged verdict cannot make the program delete or move any other file.
//
// Verdicts name their path only when they report a detection; "ok" says nothing about which
// request it answers. So a request cannot wait for its own verdict to be forgotten: it is kept
//   - until a detection verdict for its path takes it (one verdict per request), or
//   - while a scan run is going on, and for a grace period after the last run has ended, for
//     the verdicts still on their way, or
//   - until the newest `max_entries` requests (or `max_bytes` of path text) push it out. The
//     scan server holds at most about a thousand requests of one user at a time, so a verdict
//     for an older request does not come; the bound keeps memory flat on a whole-disk scan.
//
// Main thread only (the verdict handler and the scan run both run there). Times are passed in,
// so tests need no clock.
#pragma once
#include <chrono>
#include <cstddef>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace scanlink {

class RequestedPaths {
public:
    using Clock = std::chrono::steady_clock;

    struct Limits {
        std::size_t max_entries = 65'536;
        std::size_t max_bytes = 32u << 20;
        Clock::duration grace = std::chrono::minutes(10);
    };

    RequestedPaths() : RequestedPaths(Limits{}) {}
    explicit RequestedPaths(Limits limits) : limits_(limits) {}

    // Runs may nest (a scan started from inside a running one); requests are kept until the
    // outermost has ended.
    void begin_run();
    void end_run(Clock::time_point now);

    // Remembers one request for path. Outside a run its grace period starts at once.
    void add(std::string path, Clock::time_point now);
    // True, and one request fewer, when path was requested and not yet answered by a detection.
    bool take(std::string_view path, Clock::time_point now);

    // Requests for path still waiting for a detection verdict.
    std::size_t outstanding(std::string_view path) const;
    // Requests held, answered or not (what the bounds count).
    std::size_t held() const { return records_.size(); }
    std::size_t held_bytes() const { return bytes_; }

private:
    struct Record {
        std::string path;
        std::optional<Clock::time_point> forget_at;  // none while a run is going on
    };
    struct Counts {
        std::size_t held = 0;         // records of this path in records_
        std::size_t outstanding = 0;  // of those, not yet taken by a verdict
    };

    void expire(Clock::time_point now);
    void forget_oldest();

    const Limits limits_;
    int runs_ = 0;
    // Oldest first. Forget times never decrease along it, and the records of a run going on
    // (without one) are the newest, so expiry only ever looks at the front.
    std::deque<Record> records_;
    std::map<std::string, Counts, std::less<>> counts_;
    std::size_t bytes_ = 0;
};

}  // namespace scanlink
