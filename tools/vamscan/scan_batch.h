// Scans walked items on several threads and reports them in walk order.
#pragma once
#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "engine/src/database.h"
#include "tools/vamscan/tree_walk.h"

namespace vamscan {

struct ScanResult {
    enum class Verdict { Clean, Found, Skipped, Error };
    Verdict verdict = Verdict::Clean;
    std::string text;  // detection name, or the reason for a skip or error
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
    Databases databases_;
    unsigned workers_;
    Report report_;
    std::vector<WalkItem> items_;
    std::vector<ScanResult> results_;
    std::atomic<std::size_t> scanned_{0};
};

}  // namespace vamscan
