#include "engine/src/database.h"

#include <stdexcept>

namespace engine {

void NameList::append(std::string_view name) {
    if (name.size() > UINT32_MAX) throw std::length_error("detection name too long");
    const std::string_view copy = texts_.copy(name);
    starts_.push_back(copy.data());
    sizes_.push_back(static_cast<std::uint32_t>(copy.size()));
}

EngineState& engine_state() {
    // Never destroyed: the databases live until the process ends, and tearing down a large
    // index at exit would only cost the caller time.
    static EngineState* const state = new EngineState;
    return *state;
}

}  // namespace engine
