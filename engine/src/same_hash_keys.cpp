#include "engine/src/same_hash_keys.h"

namespace engine {

IndexEntry* SameHashKeys::insert(IndexEntry* entry) {
    const auto [at, added] = entries_.insert(entry);
    if (added) return entry;
    (*at)->value = entry->value;  // the order depends on the text alone, which stays
    return *at;
}

const IndexEntry* SameHashKeys::find(std::string_view key) const {
    const auto at = entries_.find(key);
    return at != entries_.end() ? *at : nullptr;
}

}  // namespace engine
