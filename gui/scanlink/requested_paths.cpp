#include "gui/scanlink/requested_paths.h"

namespace scanlink {

void RequestedPaths::begin_run() {
    ++runs_;
}

void RequestedPaths::end_run(Clock::time_point now) {
    if (runs_ > 0) --runs_;
    if (runs_ == 0)
        for (auto record = records_.rbegin(); record != records_.rend() && !record->forget_at; ++record)
            record->forget_at = now + limits_.grace;
    expire(now);
}

void RequestedPaths::add(std::string path, Clock::time_point now) {
    expire(now);
    std::optional<Clock::time_point> forget_at;
    if (runs_ == 0) forget_at = now + limits_.grace;
    auto& counts = counts_[path];
    ++counts.held;
    ++counts.outstanding;
    bytes_ += path.size();
    records_.push_back(Record{std::move(path), forget_at});
    while (records_.size() > limits_.max_entries || (bytes_ > limits_.max_bytes && records_.size() > 1))
        forget_oldest();
}

bool RequestedPaths::take(std::string_view path, Clock::time_point now) {
    expire(now);
    const auto found = counts_.find(path);
    if (found == counts_.end() || found->second.outstanding == 0) return false;
    --found->second.outstanding;
    return true;
}

std::size_t RequestedPaths::outstanding(std::string_view path) const {
    const auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second.outstanding;
}

void RequestedPaths::expire(Clock::time_point now) {
    while (!records_.empty() && records_.front().forget_at && *records_.front().forget_at <= now) forget_oldest();
}

void RequestedPaths::forget_oldest() {
    Record& oldest = records_.front();
    const auto found = counts_.find(oldest.path);
    // Requests of one path are interchangeable: whichever was answered, the oldest goes, and
    // the answered ones are counted off first.
    --found->second.held;
    if (found->second.outstanding > found->second.held) found->second.outstanding = found->second.held;
    if (found->second.held == 0) counts_.erase(found);
    bytes_ -= oldest.path.size();
    records_.pop_front();
}

}  // namespace scanlink
