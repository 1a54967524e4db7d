/*
 * Exercises FairQueue, a bounded queue keyed by requester. pop takes one item from each requester
 * in turn; push blocks only when that requester's own pending items reach the limit given to the
 * constructor. drop discards a requester's pending items, and close makes a blocked push return
 * false and a blocked pop return an empty optional.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "companions/vams/fair_queue.h"

namespace vams {
namespace {

TEST(FairQueue, TakesRequestersInTurn) {
    FairQueue<int> queue(100);
    for (int i = 0; i < 5; ++i) queue.push(1, 100 + i);  // a flood from requester 1
    queue.push(2, 200);
    queue.push(3, 300);
    queue.push(2, 201);
    std::vector<int> order;
    order.reserve(8);
    for (int i = 0; i < 8; ++i) order.push_back(*queue.pop());
    // Requesters are served in turn: 100 from 1, 200 from 2, 300 from 3, then 101 and 201; once 2
    // and 3 are empty, the rest of 1's flood, 102 to 104, follows.
    EXPECT_EQ(order, (std::vector<int>{100, 200, 300, 101, 201, 102, 103, 104}));
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(FairQueue, FullRequesterWaitsAloneAndDropForgetsIt) {
    FairQueue<int> queue(2);
    queue.push(1, 1);
    queue.push(1, 2);
    std::atomic<bool> third_pushed{false};
    std::thread producer([&] {
        queue.push(1, 3);  // waits: requester 1 is at its limit
        third_pushed = true;
    });
    EXPECT_TRUE(queue.push(2, 20));  // another requester is not held back
    // 50 ms gives the producer time to reach its push, so a flag still false shows it is blocked
    // rather than not yet run.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(third_pushed.load());
    // Taking 1 frees one of requester 1's two places, so the producer's push of 3 completes and
    // join can return.
    EXPECT_EQ(*queue.pop(), 1);
    producer.join();
    EXPECT_TRUE(third_pushed.load());
    // Requester 1 still holds 2 and 3 here; after the drop only 20 remains, and pending then reads
    // 0.
    queue.drop(1);
    EXPECT_EQ(*queue.pop(), 20);
    EXPECT_EQ(queue.pending(), 0u);
}

TEST(FairQueue, CloseReleasesWaitersOnBothSides) {
    FairQueue<int> full(1), empty(1);
    full.push(1, 1);
    std::thread producer([&] { EXPECT_FALSE(full.push(1, 2)); });
    std::thread consumer([&] { EXPECT_FALSE(empty.pop().has_value()); });
    // 20 ms lets both threads block before close, one on a full requester and one on an empty
    // queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    full.close();
    empty.close();
    producer.join();
    consumer.join();
}

}  // namespace
}  // namespace vams
