#include "engine/src/lookup.h"

#include <mutex>
#include <unordered_set>

#include "engine/src/database.h"
#include "engine/src/file_digest.h"

namespace engine {

std::string_view file_name_key(std::string_view path, PathStyle style) {
    const auto at = path.find_last_of(style == PathStyle::Posix ? "/" : "\\:");
    return at == std::string_view::npos ? path : path.substr(at + 1);
}

const char* lasting_name(std::string_view name) {
    // Names handed to a caller must outlive later loads; the pool is never destroyed because
    // other threads may still hold its pointers while the process exits.
    static std::mutex mutex;
    static auto* pool = new std::unordered_set<std::string>();
    const std::lock_guard lock(mutex);
    return pool->emplace(name).first->c_str();
}

namespace {

const char* find_in(const Database* db, std::string_view key) {
    if (db == nullptr || !db->index) return nullptr;
    IndexValue line_number = 0;
    if (!db->index->find(key, line_number)) return nullptr;
    return lasting_name(db->detection_names.at(static_cast<std::size_t>(line_number)));
}

}  // namespace

const char* find_detection(const Database* db, std::string_view key) {
    return find_in(db, key);
}

const char* lookup_file(const char* path) noexcept {
    if (path == nullptr) return nullptr;
    try {
        const EngineState& state = engine_state();
        if (state.signatures && state.signatures->index) {
            if (const auto digest = digest_regular_file(path)) {
                if (const char* name = find_in(state.signatures.get(), content_key(*digest))) return name;
            }
        }
        return find_in(state.names.get(), file_name_key(path));
    } catch (...) {
        return nullptr;  // a failed lookup counts as no match
    }
}

}  // namespace engine
