/*
 * Worker threads pop jobs from a per-user fair queue, scan each under the requester's file
 * identity with the database set in use when the scan starts, and hand any verdict to the routes
 * by the requester's uid. close() sets closing_, which the engine is given as its stop flag, and
 * closes the queue so pop() ends each worker's loop; the destructor then joins them. Jobs without
 * a verdict get no answer at all, only a rate-limited log line.
 */
#include "companions/vams/scan_service.h"

#include <cstring>

#include "companions/vams/daemon_log.h"
#include "platform/escaped_text.h"

namespace vams {
namespace {

std::string mib(std::uint64_t bytes) {
    // Whole mebibytes, rounded down: 1,572,864 bytes show as "1 MiB".
    return std::to_string(bytes >> 20) + " MiB";
}

// Why a file's content was not read, for the log.
std::string skipped_because(const engine::FileScan& scan, std::uint64_t max_file_bytes) {
    switch (scan.content) {
        case engine::ContentRead::NotRegular:
            return "not a regular file";
        case engine::ContentRead::KernelFile:
            return "kernel file system";
        case engine::ContentRead::TooLarge:
            return "too large (over " + mib(max_file_bytes) + ")";
        default:
            // scan() calls this only for the three skipped outcomes above.
            return {};
    }
}

}  // namespace

ScanService::ScanService(SignatureStore& store, VerdictRoutes& routes, unsigned workers, std::uint64_t max_file_bytes)
    : store_(store), routes_(routes), own_uid_(::geteuid()), max_file_bytes_(max_file_bytes) {
    // At least one worker even when 0 is asked, so queued jobs are always taken. workers_ is the
    // last member, so every member a worker uses is built before its thread starts.
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { work(); });
}

ScanService::~ScanService() {
    // Closing first wakes workers waiting on the queue and stops running scans; joining without it
    // could wait forever.
    close();
    for (auto& worker : workers_) worker.join();
}

bool ScanService::submit(ScanJob job) {
    // The uid is read before job is moved into the queue.
    const uid_t uid = job.requester.uid;
    return queue_.push(uid, std::move(job));
}

void ScanService::close() {
    closing_ = true;
    queue_.close();
}

void ScanService::work() {
    while (auto job = queue_.pop()) {
        // A nullopt verdict sends nothing back to the requester.
        if (auto verdict = scan(*job)) routes_.send(job->requester.uid, *verdict);
    }
}

std::optional<std::string> ScanService::scan(const ScanJob& job) {
    const std::string& path = job.request.path;
    const std::string requester = "uid " + std::to_string(job.requester.uid);
    // A daemon not running as root may act only for its own uid; root may take any requester's
    // identity.
    if (job.requester.uid != own_uid_ && own_uid_ != 0) {
        log_limited("foreign request", LogLevel::Warning,
                    "request of " + requester + " refused: only root may scan for other users");
        return std::nullopt;
    }
    const ScopedFileIdentity as(job.requester);
    if (!as.ok()) {
        log_limited("identity", LogLevel::Error, "cannot take the file identity of " + requester);
        return std::nullopt;
    }
    // The shared pointer keeps this set alive through the scan even if a reload puts a new one in
    // use.
    const auto databases = store_.current();
    const engine::FileScan scan = engine::scan_path(path.c_str(), databases->signatures.get(), databases->names.get(),
                                                    {max_file_bytes_, &closing_});
    switch (scan.content) {
        case engine::ContentRead::Whole:
        case engine::ContentRead::Missing:  // matched by name only, which tells them nothing new
            return verdict_text(scan.detection, path);
        // The closing flag was seen during the read; no verdict is given.
        case engine::ContentRead::Stopped:
            return std::nullopt;
        case engine::ContentRead::Unreadable:
            // "ok" would call a file clean that was never read, and any answer would tell the
            // requester about a file they may not read.
            log_limited("unreadable", LogLevel::Info,
                        "no verdict for " + requester + ": cannot read " + platform::escape_control_characters(path) +
                            ": " + std::strerror(scan.error_number));
            return std::nullopt;
        case engine::ContentRead::NotRegular:
        case engine::ContentRead::KernelFile:
        case engine::ContentRead::TooLarge:
            break;
    }
    // A file not read whole is still reported when its name matched.
    if (scan.detection != nullptr) return verdict_text(scan.detection, path);
    log_limited("skipped", LogLevel::Info,
                "no verdict for " + requester + ": skipped: " + skipped_because(scan, max_file_bytes_) + ": " +
                    platform::escape_control_characters(path));
    return std::nullopt;
}

}  // namespace vams
