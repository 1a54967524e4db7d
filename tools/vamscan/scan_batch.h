// Scans walked items on several threads and reports them in walk order.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include <sys/types.h>

#include "engine/src/database.h"
#include "tools/vamscan/tree_walk.h"

namespace vamscan {

struct ScanResult {
    enum class Verdict { Clean, Found, Skipped, Error };
    Verdict verdict = Verdict::Clean;
    std::string text;  // detection name, or the reason for a skip or error
    // The file scanned: an action on a Found file acts only on this one.
    dev_t device = 0;
    ino_t inode = 0;
};

struct Databases {
    const engine::Database* signatures = nullptr;
    const engine::Database* names = nullptr;
};

// Scans one regular file with the engine, by the rules the scan server keeps: only files that
// store content are read, and a file that was not read whole is an error or a skip, never
// clean, unless its name matched.
ScanResult scan_one(const WalkItem& item, const Databases& databases);

// Collects items and scans them in batches; report runs on the calling thread, in order.
class ScanBatch {
public:
    using Report = std::function<void(const WalkItem&, const ScanResult&)>;
    ScanBatch(const Databases& databases, unsigned workers, Report report);
    void add(WalkItem item);
    void finish();  // scans and reports what is still pending
    // Files scanned so far, reported or not; safe to read from any thread.
    std::size_t scanned() const { return scanned_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kBatchSize = 2048;
    // Each item holds its folder open until it is reported: a batch spread over this many
    // folders is scanned early, so descriptors stay well under the process's limit.
    static constexpr std::size_t kMostFolders = 256;
    Databases databases_;
    unsigned workers_;
    Report report_;
    std::vector<WalkItem> items_;
    std::size_t folders_ = 0;  // distinct folders among items_
    std::vector<ScanResult> results_;
    std::atomic<std::size_t> scanned_{0};
};

}  // namespace vamscan
