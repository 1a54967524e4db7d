/*
 * counts_ holds each distinct path once, with how many records name it and how many of those await
 * a verdict. records_ keeps one map iterator per request in arrival order, and bytes_ sums the
 * path size once per request. add appends a record and trims the oldest until the bounds hold;
 * take counts off one outstanding request; forget_oldest drops one record and erases the path when
 * no record names it. std::map iterators stay valid across other inserts and erases, which
 * records_ relies on.
 */
#include "gui/scanlink/requested_paths.h"

namespace scanlink {

void RequestedPaths::add(std::string path) {
    bytes_ += path.size();
    const auto entry = counts_.try_emplace(std::move(path)).first;
    ++entry->second.held;
    ++entry->second.outstanding;
    records_.push_back(entry);
    // At least one request is always kept, so a single path longer than max_bytes is still held.
    // For example, with max_bytes 10 and 6-byte paths, the second add makes 12 and drops the
    // first, leaving 6.
    while (records_.size() > limits_.max_entries || (bytes_ > limits_.max_bytes && records_.size() > 1))
        forget_oldest();
}

bool RequestedPaths::take(std::string_view path) {
    const auto found = counts_.find(path);
    // A known path whose requests are all taken returns false, so one request accepts only one
    // detection verdict.
    if (found == counts_.end() || found->second.outstanding == 0) return false;
    --found->second.outstanding;
    return true;
}

std::size_t RequestedPaths::outstanding(std::string_view path) const {
    const auto found = counts_.find(path);
    return found == counts_.end() ? 0 : found->second.outstanding;
}

void RequestedPaths::forget_oldest() {
    const auto oldest = records_.front();
    records_.pop_front();
    bytes_ -= oldest->first.size();
    // Requests of one path are interchangeable: whichever was answered, the oldest goes, and
    // the answered ones are counted off first.
    --oldest->second.held;
    // Example: two requests, one taken (held 2, outstanding 1), drop to held 1 and outstanding
    // stays 1. With none taken, outstanding is clamped from 2 to 1.
    if (oldest->second.outstanding > oldest->second.held) oldest->second.outstanding = oldest->second.held;
    // No record in records_ names the path any more, so erasing it leaves no dangling iterator.
    if (oldest->second.held == 0) counts_.erase(oldest);
}

}  // namespace scanlink
