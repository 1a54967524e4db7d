#include "engine/src/database.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace engine {
namespace {
constexpr std::size_t kNameBlockBytes = 256 * 1024;
}

void NameList::append(std::string_view name) {
    if (name.size() > UINT32_MAX) throw std::length_error("detection name too long");
    if (name.size() > bytes_left_) {
        const std::size_t size = std::max(kNameBlockBytes, name.size());
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        cursor_ = blocks_.back().get();
        bytes_left_ = size;
    }
    if (!name.empty()) std::memcpy(cursor_, name.data(), name.size());
    starts_.push_back(cursor_);
    sizes_.push_back(static_cast<std::uint32_t>(name.size()));
    cursor_ += name.size();
    bytes_left_ -= name.size();
}

EngineState& engine_state() {
    // Never destroyed: the databases live until the process ends, and tearing down a large
    // index at exit would only cost the caller time.
    static EngineState* const state = new EngineState;
    return *state;
}

}  // namespace engine
