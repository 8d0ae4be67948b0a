#pragma once

#include "platform/runtime/testing/Eventually.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace orvant::testing {

// Keeps what a handler is given, from any thread. The handler shares the record, so a call that comes after
// the collector is gone lands nowhere harmful.
template <class Item> class Collector {
public:
    std::function<void(Item)> handler() {
        return [record = record_](Item item) {
            {
                std::lock_guard guard(record->lock);
                record->items.push_back(std::move(item));
            }
            record->changed.notify_all();
        };
    }

    std::vector<Item> items() const {
        std::lock_guard guard(record_->lock);
        return record_->items;
    }

    // Blocks until `done(items)` holds, for handlers called on another thread; `done` runs under the lock. A
    // real-time guard keeps a broken test from hanging: false then.
    template <class Predicate>
    bool waitUntil(Predicate done, std::chrono::milliseconds guard = std::chrono::seconds(10)) const {
        return eventually(record_->lock, record_->changed, [&] { return done(std::as_const(record_->items)); },
                          guard);
    }

    bool waitForCount(std::size_t count, std::chrono::milliseconds guard = std::chrono::seconds(10)) const {
        return waitUntil([count](const std::vector<Item>& items) { return items.size() >= count; }, guard);
    }

private:
    struct Record {
        std::mutex lock;
        std::condition_variable changed;
        std::vector<Item> items;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

} // namespace orvant::testing
