// The engine's two databases as the daemon uses them: loaded at start, reloaded on request,
// scanned from several workers at once. A reload waits for scans in flight and holds new ones
// back until it is done, because the engine's loads must not overlap its lookups.
#pragma once
#include <condition_variable>
#include <mutex>
#include <string>

namespace vams {

class SignatureStore {
public:
    SignatureStore(std::string signatures_path, std::string names_path);
    // Loads both databases; false (with the loader's message in why) when either fails.
    bool load(std::string* why);
    // The detection name for path, or nullptr. Thread-safe.
    const char* scan(const char* path) const;

    const std::string& signatures_path() const { return signatures_path_; }
    const std::string& names_path() const { return names_path_; }

private:
    std::string signatures_path_, names_path_;
    // Not a reader-writer lock: a steady stream of scans must not starve a reload.
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    mutable int active_scans_ = 0;
    bool reloading_ = false;
};

}  // namespace vams
