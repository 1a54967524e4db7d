#include "companions/vams/scan_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "companions/vams/log.h"
#include "engine/src/lookup.h"

namespace vams {

ScanService::ScanService(SignatureStore& store, VerdictRoutes& routes, unsigned workers)
    : store_(store), routes_(routes), own_uid_(::geteuid()) {
    for (unsigned i = 0; i < std::max(1u, workers); ++i) workers_.emplace_back([this] { work(); });
}

ScanService::~ScanService() {
    close();
    for (auto& worker : workers_) worker.join();
}

bool ScanService::submit(ScanJob job) {
    const uid_t uid = job.uid;
    return queue_.push(uid, std::move(job));
}

void ScanService::close() {
    queue_.close();
}

void ScanService::work() {
    while (auto job = queue_.pop()) {
        if (auto verdict = scan(*job)) routes_.send(job->uid, std::move(*verdict));
    }
}

std::optional<std::string> ScanService::scan(const ScanJob& job) {
    const std::string& path = job.request.path;
    if (job.uid != own_uid_ && own_uid_ != 0) {
        log_limited("foreign request", LogLevel::Warning,
                    "request of uid " + std::to_string(job.uid) + " refused: only root may scan for other users");
        return std::nullopt;
    }
    const ScopedFileIdentity as(identities_.identity_of(job.uid, job.gid));
    if (!as.ok()) {
        log_limited("identity", LogLevel::Error, "cannot take the file identity of uid " + std::to_string(job.uid));
        return std::nullopt;
    }
    // Only files the requester may read are answered for. A path that does not exist for them
    // is still matched by its name, which tells them nothing they did not send.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd >= 0) {
        ::close(fd);
    } else if (errno != ENOENT && errno != ENOTDIR) {
        log_limited(
            "unreadable", LogLevel::Info,
            "no verdict for uid " + std::to_string(job.uid) + ": cannot read " + path + ": " + std::strerror(errno));
        return std::nullopt;
    }
    const auto databases = store_.current();
    return verdict_text(engine::lookup_file_in(path.c_str(), databases->signatures.get(), databases->names.get()),
                        path);
}

}  // namespace vams
