// The paths this program run has asked the scan server about. A verdict is acted on only for
// one of them, so a forged verdict cannot make the program delete or move any other file.
//
// Verdicts name their path only when they report a detection; "ok" says nothing about which
// request it answers. So a request cannot wait for its own verdict to be forgotten: it is kept
//   - until a detection verdict for its path takes it (one verdict per request), or
//   - until the newest `max_entries` requests (or `max_bytes` of path text) push it out, oldest
//     first.
// No clock: a detection that a slow scan server sends long after the run has ended still finds
// its request. The bounds keep memory flat on a whole-disk scan.
//
// Main thread only (the verdict handler and the scan run both run there).
#pragma once
#include <cstddef>
#include <deque>
#include <map>
#include <string>
#include <string_view>

namespace scanlink {

class RequestedPaths {
public:
    struct Limits {
        std::size_t max_entries = 1'000'000;
        std::size_t max_bytes = 128u << 20;
    };

    RequestedPaths() : RequestedPaths(Limits{}) {}
    explicit RequestedPaths(Limits limits) : limits_(limits) {}

    // Remembers one request for path.
    void add(std::string path);
    // True, and one request fewer, when path was requested and not yet answered by a detection.
    bool take(std::string_view path);

    // Requests for path still waiting for a detection verdict.
    std::size_t outstanding(std::string_view path) const;
    // Requests held, answered or not (what the bounds count).
    std::size_t held() const { return records_.size(); }
    std::size_t held_bytes() const { return bytes_; }

private:
    struct Counts {
        std::size_t held = 0;         // records of this path in records_
        std::size_t outstanding = 0;  // of those, not yet taken by a verdict
    };
    using CountsByPath = std::map<std::string, Counts, std::less<>>;

    void forget_oldest();

    const Limits limits_;
    CountsByPath counts_;
    // One per request, oldest first; each path's text is held once, in counts_.
    std::deque<CountsByPath::iterator> records_;
    std::size_t bytes_ = 0;
};

}  // namespace scanlink
