#include "tools/vamscan/scan_batch.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/include/engine.h"

namespace vamscan {

ScanResult scan_one(const WalkItem& item) {
    if (item.status == WalkItem::Status::Skipped) return {ScanResult::Verdict::Skipped, item.reason};
    if (item.status == WalkItem::Status::Error) return {ScanResult::Verdict::Error, item.reason};
    const char* detection = nullptr;
    scan_file(item.path.c_str(), &detection);
    if (detection != nullptr) return {ScanResult::Verdict::Found, detection};
    // The engine cannot say that it could not read a file; ask the file system so that an
    // unread file is never reported as clean. Checked with the effective ids, as the open was.
    if (::faccessat(AT_FDCWD, item.path.c_str(), R_OK, AT_EACCESS) != 0)
        return {ScanResult::Verdict::Error, std::string("Can't read file: ") + std::strerror(errno)};
    return {};
}

ScanBatch::ScanBatch(unsigned workers, Report report)
    : workers_(workers == 0 ? 1 : workers), report_(std::move(report)) {
    items_.reserve(kBatchSize);
}

void ScanBatch::add(WalkItem item) {
    items_.push_back(std::move(item));
    if (items_.size() == kBatchSize) finish();
}

void ScanBatch::finish() {
    results_.assign(items_.size(), ScanResult{});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items_.size();) results_[i] = scan_one(items_[i]);
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned w = 1; w < workers_ && w < items_.size(); ++w) helpers.emplace_back(work);
        work();
    }
    for (std::size_t i = 0; i < items_.size(); ++i) report_(items_[i], results_[i]);
    items_.clear();
}

}  // namespace vamscan
