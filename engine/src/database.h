// What one load of a database holds: the detection names in line order and the key index.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/src/hash_index.h"
#include "engine/src/text_arena.h"

namespace engine {

// Detection names by line number, packed into large blocks so that a million short names cost
// little more than their text.
class NameList {
public:
    void append(std::string_view name);
    std::string_view at(std::size_t n) const { return {starts_[n], sizes_[n]}; }
    std::size_t size() const { return starts_.size(); }
    void reserve(std::size_t lines) {
        starts_.reserve(lines);
        sizes_.reserve(lines);
    }

private:
    std::vector<const char*> starts_;
    std::vector<std::uint32_t> sizes_;
    TextArena texts_{256 * 1024};
};

struct Database {
    NameList detection_names;
    // The line number of each key; null once free_sig_db has released it.
    std::unique_ptr<HashIndex> index = std::make_unique<HashIndex>();
};

// The library-wide state. Loads replace a database as a whole; lookups only read.
struct EngineState {
    std::unique_ptr<Database> signatures;  // by content key
    std::unique_ptr<Database> names;       // by file name
};
EngineState& engine_state();

}  // namespace engine
