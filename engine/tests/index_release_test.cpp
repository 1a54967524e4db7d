// Releasing the key index frees everything it allocated: nodes, their slot arrays, entry blocks
// and key texts. Counted through the global allocation functions, which this file replaces for
// the whole test program; the count only observes, every request still goes to malloc.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "engine/src/hash_index.h"
#include "engine/testing/keys_with_hash.h"

namespace {
std::atomic<long> live_allocations{0};
}

void* operator new(std::size_t size) {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) throw std::bad_alloc();
    live_allocations.fetch_add(1, std::memory_order_relaxed);
    return p;
}

void operator delete(void* p) noexcept {
    if (p == nullptr) return;
    live_allocations.fetch_sub(1, std::memory_order_relaxed);
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept {
    operator delete(p);
}

namespace engine {
namespace {

TEST(HashIndexRelease, DestructionFreesEveryAllocation) {
    // Keys made beforehand: only the index allocates while it lives.
    std::vector<std::string> keys;
    keys.reserve(5000);
    for (int i = 0; i < 5000; ++i) keys.push_back("k" + std::to_string(i % 3000));  // splits and repeats
    for (const auto& key : keys_with_hash(0x0BADF00Du, 12)) keys.push_back(key);    // a full-hash collision
    keys.push_back(std::string(100000, 'x'));  // a key text larger than an arena block

    const long before = live_allocations.load();
    {
        HashIndex index;
        for (std::size_t i = 0; i < keys.size(); ++i) index.add(keys[i], static_cast<IndexValue>(i));
        HashIndex staged;
        for (std::size_t i = 0; i < keys.size(); ++i) staged.stage(keys[i], static_cast<IndexValue>(i));
        staged.flush();
        EXPECT_GT(live_allocations.load(), before);
    }
    EXPECT_EQ(live_allocations.load(), before);
}

}  // namespace
}  // namespace engine
