/*
 * load() builds a fresh set from both files without holding the lock and swaps the shared pointer
 * under it; current() copies that pointer under the same lock. A reader that holds a copy keeps
 * its set alive after a reload replaces it.
 */
#include "companions/vams/signature_store.h"

#include "engine/src/complete_load.h"
#include "platform/escaped_text.h"

namespace vams {
namespace {

std::unique_ptr<engine::Database> load_one(const std::string& path, std::string* why) {
    auto load = engine::load_complete_database(path.c_str());
    // why gets the path, control characters escaped, and the loader's error; load() stops at the
    // first file that fails, so only that file's reason is kept.
    if (!load.database && why != nullptr) *why = platform::escape_control_characters(path) + ": " + load.error;
    return std::move(load.database);
}

}  // namespace

SignatureStore::SignatureStore(std::string signatures_path, std::string names_path)
    : signatures_path_(std::move(signatures_path)), names_path_(std::move(names_path)) {}

bool SignatureStore::load(std::string* why) {
    auto fresh = std::make_shared<DatabaseSet>();
    fresh->signatures = load_one(signatures_path_, why);
    // Returning here leaves current_ as it was.
    if (!fresh->signatures) return false;
    fresh->names = load_one(names_path_, why);
    if (!fresh->names) return false;
    const std::lock_guard lock(mutex_);
    current_ = std::move(fresh);
    return true;
}

std::shared_ptr<const DatabaseSet> SignatureStore::current() const {
    const std::lock_guard lock(mutex_);
    return current_;
}

}  // namespace vams
