// Scan jobs from many requesters, served in turn so that one flooding requester cannot delay
// the others. Each requester's queue is bounded: a full queue makes that requester's producer
// wait, which stops reading its socket and pushes the back-pressure onto it alone.
#pragma once
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace vams {

template <class Job>
class FairQueue {
public:
    using Requester = std::uint64_t;

    explicit FairQueue(std::size_t per_requester_limit) : limit_(per_requester_limit) {}

    // Waits while the requester's queue is full. False when the queue is closed.
    bool push(Requester who, Job job) {
        std::unique_lock lock(mutex_);
        space_.wait(lock, [&] { return closed_ || queues_[who].jobs.size() < limit_; });
        if (closed_) return false;
        Queue& q = queues_[who];
        q.jobs.push_back(std::move(job));
        if (!q.in_turn) {
            q.in_turn = true;
            turns_.push_back(who);
        }
        ready_.notify_one();
        return true;
    }

    // The next job, taking requesters in turn; nullopt once closed.
    std::optional<Job> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !turns_.empty(); });
        if (closed_) return std::nullopt;
        const Requester who = turns_.front();
        turns_.pop_front();
        Queue& q = queues_[who];
        Job job = std::move(q.jobs.front());
        q.jobs.pop_front();
        if (q.jobs.empty()) {
            queues_.erase(who);
        } else {
            turns_.push_back(who);
        }
        // A waiting producer is let go only once its queue is half empty, so a flood costs a
        // wake-up per half queue instead of one per job.
        const auto left = queues_.count(who) ? queues_[who].jobs.size() : 0;
        if (left <= limit_ / 2) space_.notify_all();
        return job;
    }

    // Forgets a requester that went away (called by its producer): its pending jobs are dropped.
    void drop(Requester who) {
        const std::lock_guard lock(mutex_);
        if (queues_.erase(who) > 0) std::erase(turns_, who);
        space_.notify_all();
    }

    void close() {
        const std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
        space_.notify_all();
    }

    std::size_t pending() const {
        const std::lock_guard lock(mutex_);
        std::size_t n = 0;
        for (const auto& [who, q] : queues_) n += q.jobs.size();
        return n;
    }

private:
    struct Queue {
        std::deque<Job> jobs;
        bool in_turn = false;
    };

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::condition_variable ready_, space_;
    std::unordered_map<Requester, Queue> queues_;
    std::deque<Requester> turns_;
    bool closed_ = false;
};

}  // namespace vams
