#include "companions/vams/signature_store.h"

#include "engine/include/engine.h"

namespace vams {
namespace {

bool load_one(void (*loader)(const char*, engine_error*), const std::string& path, std::string* why) {
    engine_error error{};
    loader(path.c_str(), &error);
    if (error.error_class == ENGINE_OK) return true;
    if (why != nullptr) *why = path + ": " + error.message;
    return false;
}

}  // namespace

SignatureStore::SignatureStore(std::string signatures_path, std::string names_path)
    : signatures_path_(std::move(signatures_path)), names_path_(std::move(names_path)) {}

bool SignatureStore::load(std::string* why) {
    {
        std::unique_lock lock(mutex_);
        reloading_ = true;
        changed_.wait(lock, [&] { return active_scans_ == 0; });
    }
    const bool loaded = load_one(&load_db, signatures_path_, why) && load_one(&load_names_db, names_path_, why);
    const std::lock_guard lock(mutex_);
    reloading_ = false;
    changed_.notify_all();
    return loaded;
}

const char* SignatureStore::scan(const char* path) const {
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return !reloading_; });
        ++active_scans_;
    }
    const char* detection = nullptr;
    scan_file(path, &detection);
    const std::lock_guard lock(mutex_);
    if (--active_scans_ == 0) changed_.notify_all();
    return detection;
}

}  // namespace vams
