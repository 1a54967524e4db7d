#include "tools/vamscan/scan_batch.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include "engine/src/file_scan.h"

namespace vamscan {

ScanResult scan_one(const WalkItem& item, const Databases& databases) {
    if (item.status == WalkItem::Status::Skipped) return {ScanResult::Verdict::Skipped, item.reason};
    if (item.status == WalkItem::Status::Error) return {ScanResult::Verdict::Error, item.reason};
    // Decided from the open and the reads themselves: an access check beforehand says nothing
    // about a file that opens and then fails to read, or one that refuses even root. The entry
    // is opened in the folder the walk holds, never through a link.
    const engine::FileScan scan = item.folder
                                      ? engine::scan_entry(item.folder->get(), item.name.c_str(), item.path,
                                                           databases.signatures, databases.names)
                                      : engine::scan_path(item.path.c_str(), databases.signatures, databases.names);
    if (scan.detection != nullptr) return {ScanResult::Verdict::Found, scan.detection, scan.device, scan.inode};
    if (scan.content == engine::ContentRead::Unreadable && scan.error_number == ELOOP)
        return {ScanResult::Verdict::Skipped, kLinkNotFollowed};
    switch (scan.content) {
        case engine::ContentRead::Whole:
            return {};
        case engine::ContentRead::KernelFile:
            return {ScanResult::Verdict::Skipped, kKernelFileSystem};
        case engine::ContentRead::NotRegular:  // replaced since the walk listed it
            return {ScanResult::Verdict::Skipped, "not a regular file"};
        case engine::ContentRead::Missing:
        case engine::ContentRead::Unreadable:
            break;
        case engine::ContentRead::TooLarge:  // vamscan sets neither a bound nor a stop
        case engine::ContentRead::Stopped:
            return {ScanResult::Verdict::Error, "Can't read file: not read whole"};
    }
    return {ScanResult::Verdict::Error, std::string("Can't read file: ") + std::strerror(scan.error_number)};
}

ScanBatch::ScanBatch(const Databases& databases, unsigned workers, Report report)
    : databases_(databases), workers_(workers == 0 ? 1 : workers), report_(std::move(report)) {
    items_.reserve(kBatchSize);
}

void ScanBatch::add(WalkItem item) {
    if (items_.empty() || item.folder != items_.back().folder) ++folders_;
    items_.push_back(std::move(item));
    if (items_.size() == kBatchSize || folders_ >= kMostFolders) finish();
}

void ScanBatch::finish() {
    results_.assign(items_.size(), ScanResult{});
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < items_.size();) {
            results_[i] = scan_one(items_[i], databases_);
            scanned_.fetch_add(1, std::memory_order_relaxed);
        }
    };
    {
        std::vector<std::jthread> helpers;
        for (unsigned w = 1; w < workers_ && w < items_.size(); ++w) helpers.emplace_back(work);
        work();
    }
    for (std::size_t i = 0; i < items_.size(); ++i) report_(items_[i], results_[i]);
    items_.clear();
    folders_ = 0;
}

}  // namespace vamscan
