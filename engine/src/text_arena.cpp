/*
 * Each copy is written at a cursor in the newest block, and a new block is opened whenever the
 * text does not fit in the bytes left.
 */
#include "engine/src/text_arena.h"

#include <algorithm>
#include <cstring>

namespace engine {

std::string_view TextArena::copy(std::string_view text) {
    if (text.empty()) return {};
    // Bytes left at the end of the old block are abandoned, never reused.
    if (text.size() > bytes_left_) {
        const std::size_t size = std::max(block_bytes_, text.size());  // a long text gets a block of its own
        blocks_.push_back(std::make_unique_for_overwrite<char[]>(size));
        cursor_ = blocks_.back().get();
        bytes_left_ = size;
    }
    char* const copied = cursor_;
    std::memcpy(copied, text.data(), text.size());
    cursor_ += text.size();
    bytes_left_ -= text.size();
    return {copied, text.size()};
}

}  // namespace engine
