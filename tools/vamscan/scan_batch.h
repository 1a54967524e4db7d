// Scans walked items on several threads and reports them in walk order.
#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "tools/vamscan/tree_walk.h"

namespace vamscan {

struct ScanResult {
    enum class Verdict { Clean, Found, Skipped, Error };
    Verdict verdict = Verdict::Clean;
    std::string text;  // detection name, or the reason for a skip or error
};

// Scans one regular file with the engine; an unreadable file that no name matches is an error.
ScanResult scan_one(const WalkItem& item);

// Collects items and scans them in batches; report runs on the calling thread, in order.
class ScanBatch {
public:
    using Report = std::function<void(const WalkItem&, const ScanResult&)>;
    ScanBatch(unsigned workers, Report report);
    void add(WalkItem item);
    void finish();  // scans and reports what is still pending

private:
    static constexpr std::size_t kBatchSize = 2048;
    unsigned workers_;
    Report report_;
    std::vector<WalkItem> items_;
    std::vector<ScanResult> results_;
};

}  // namespace vamscan
