#pragma once

#include <chrono>
#include <cstddef>
#include <deque>
#include <memory>
#include <unordered_set>

namespace orvant {

// The sockets a relay client retired, in retirement order, each held until its record is dropped so that
// its identity stays unique while it is remembered: a socket is retired once, however often it is asked.
template <class Task, class TimePoint> class RetiredTaskRing {
public:
    RetiredTaskRing(std::size_t capacity, std::size_t pruneThreshold, std::chrono::nanoseconds maximumAge)
        : capacity_(capacity)
        , pruneThreshold_(pruneThreshold)
        , maximumAge_(maximumAge) {}

    // Records the task; false when it was retired before. The oldest records go beyond the capacity.
    bool add(const std::shared_ptr<Task>& task, TimePoint now) {
        if (!ids_.insert(task.get()).second)
            return false;
        records_.push_back({task, now});
        while (records_.size() > capacity_)
            dropOldest();
        return true;
    }

    // Once it holds `pruneThreshold` records or more, drops the leading ones older than the maximum age.
    void prune(TimePoint now) {
        if (records_.size() < pruneThreshold_)
            return;
        while (!records_.empty() && now - records_.front().retiredAt > maximumAge_)
            dropOldest();
    }

    std::size_t size() const { return records_.size(); }

private:
    struct Record {
        std::shared_ptr<Task> task;
        TimePoint retiredAt;
    };

    void dropOldest() {
        ids_.erase(records_.front().task.get());
        records_.pop_front();
    }

    std::size_t capacity_;
    std::size_t pruneThreshold_;
    std::chrono::nanoseconds maximumAge_;
    std::deque<Record> records_;
    std::unordered_set<const Task*> ids_;
};

} // namespace orvant
