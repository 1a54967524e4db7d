// Scans requested files on a small pool of workers and routes each verdict to its requester.
#pragma once
#include <sys/types.h>

#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "companions/vams/fair_queue.h"
#include "companions/vams/file_identity.h"
#include "companions/vams/scan_request.h"
#include "companions/vams/signature_store.h"
#include "companions/vams/verdict_routes.h"

namespace vams {

struct ScanJob {
    uid_t uid = 0;
    gid_t gid = 0;
    ScanRequest request;
};

class ScanService {
public:
    // Workers start here; create the service before any thread changes its identity.
    ScanService(SignatureStore& store, VerdictRoutes& routes, unsigned workers);
    ~ScanService();  // closes the queue and joins the workers

    // Waits while this user's queue is full. False once the service is closing.
    bool submit(ScanJob job);
    void close();

    // The verdict for one job, or nullopt when the requester may not learn about the file.
    std::optional<std::string> scan(const ScanJob& job);

    static constexpr std::size_t kQueuedPerUser = 1024;

private:
    void work();

    SignatureStore& store_;
    VerdictRoutes& routes_;
    IdentityBook identities_;
    const uid_t own_uid_;
    FairQueue<ScanJob> queue_{kQueuedPerUser};
    std::vector<std::thread> workers_;
};

}  // namespace vams
