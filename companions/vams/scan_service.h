// Scans requested files on a small pool of workers and routes each verdict to its requester.
#pragma once
#include <sys/types.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companions/vams/fair_queue.h"
#include "companions/vams/file_identity.h"
#include "companions/vams/scan_request.h"
#include "companions/vams/signature_store.h"
#include "companions/vams/verdict_routes.h"
#include "engine/src/file_scan.h"

namespace vams {

struct ScanJob {
    Identity requester;
    ScanRequest request;
};

class ScanService {
public:
    // Workers start here; create the service before any thread changes its identity. Files
    // longer than max_file_bytes are not hashed.
    ScanService(SignatureStore& store, VerdictRoutes& routes, unsigned workers, std::uint64_t max_file_bytes);
    ~ScanService();  // closes the queue and joins the workers
    ScanService(const ScanService&) = delete;
    ScanService& operator=(const ScanService&) = delete;

    // Waits while this user's queue is full. False once the service is closing.
    bool submit(ScanJob job);
    // Drops what is queued and ends the scans under way at their next read.
    void close();

    // The verdict for one job, or nullopt when there is none to give: the requester may not
    // read the file, or it was not read whole and its name matched nothing.
    std::optional<std::string> scan(const ScanJob& job);

    static constexpr std::size_t kQueuedPerUser = 1024;

private:
    void work();

    SignatureStore& store_;
    VerdictRoutes& routes_;
    const uid_t own_uid_;
    const std::uint64_t max_file_bytes_;
    std::atomic<bool> closing_{false};
    FairQueue<ScanJob> queue_{kQueuedPerUser};
    std::vector<std::thread> workers_;
};

}  // namespace vams
