#pragma once

#include "platform/runtime/MainQueue.h"

#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvant::runtime {

// Observers of one kind of notification, held weakly and always called on the main queue, so a
// notifying thread never runs observer code and an observer that is gone is simply skipped.
template <class Observer> class MainQueueObservers {
public:
    void add(std::weak_ptr<Observer> observer) {
        std::lock_guard guard(lock_);
        prune();
        observers_.push_back(std::move(observer));
    }

    void remove(const Observer* observer) {
        std::lock_guard guard(lock_);
        std::erase_if(observers_, [observer](const std::weak_ptr<Observer>& candidate) {
            auto alive = candidate.lock();
            return !alive || alive.get() == observer;
        });
    }

    // Calls `notify` on every observer registered now that is still alive when the main queue runs it.
    void post(std::function<void(Observer&)> notify) {
        std::vector<std::weak_ptr<Observer>> targets;
        {
            std::lock_guard guard(lock_);
            targets = observers_;
        }
        MainQueue::async([targets = std::move(targets), notify = std::move(notify)] {
            for (const auto& target : targets)
                if (auto observer = target.lock())
                    notify(*observer);
        });
    }

private:
    void prune() {
        std::erase_if(observers_,
                      [](const std::weak_ptr<Observer>& candidate) { return candidate.expired(); });
    }

    std::mutex lock_;
    std::vector<std::weak_ptr<Observer>> observers_;
};

} // namespace orvant::runtime
