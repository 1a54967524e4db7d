// What one load of a database holds: the detection names in line order and the key index.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/src/hash_index.h"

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
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* cursor_ = nullptr;
    std::size_t bytes_left_ = 0;
};

struct Database {
    NameList list;
    std::unique_ptr<TStringHashTrie> index = std::make_unique<TStringHashTrie>();
};

// The library-wide state. Loads replace a database as a whole; lookups only read.
struct EngineState {
    std::unique_ptr<Database> signatures;  // sig_list, sig_index (index null after free_sig_db)
    std::unique_ptr<Database> names;       // names_list, names_index
};
EngineState& engine_state();

}  // namespace engine
