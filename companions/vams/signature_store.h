// The engine's two databases as the daemon uses them: loaded at start, reloaded on request,
// scanned from several workers at once.
//
// A reload builds a new set aside and puts it in use only when both files loaded whole, so a
// database that fails to load never replaces a working one. Scans hold the set they started
// with, so a reload never waits for scans, nor scans for a reload.
#pragma once
#include <memory>
#include <mutex>
#include <string>

#include "engine/src/database.h"

namespace vams {

struct DatabaseSet {
    std::unique_ptr<engine::Database> signatures;
    std::unique_ptr<engine::Database> names;
};

class SignatureStore {
public:
    SignatureStore(std::string signatures_path, std::string names_path);
    // Loads both files into a new set; true once it is in use. False with the file and the
    // loader's message in why, and the set in use stays.
    bool load(std::string* why);
    // The set in use; null before the first load succeeded. Thread-safe.
    std::shared_ptr<const DatabaseSet> current() const;

    const std::string& signatures_path() const { return signatures_path_; }
    const std::string& names_path() const { return names_path_; }

private:
    std::string signatures_path_, names_path_;
    mutable std::mutex mutex_;
    std::shared_ptr<const DatabaseSet> current_;
};

}  // namespace vams
