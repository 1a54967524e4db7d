// Copies of many short texts packed into large blocks: one allocation per block instead of one
// per text, and all of them released at once with the arena.
#pragma once
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

namespace engine {

class TextArena {
public:
    explicit TextArena(std::size_t block_bytes) : block_bytes_(block_bytes) {}

    // The copy lives as long as the arena; an empty text gives an empty view and takes no room.
    std::string_view copy(std::string_view text);

private:
    std::size_t block_bytes_;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* cursor_ = nullptr;
    std::size_t bytes_left_ = 0;
};

}  // namespace engine
