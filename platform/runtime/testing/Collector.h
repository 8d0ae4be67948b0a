#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace orvant::testing {

// Keeps what a handler is given, from any thread. The handler shares the record, so a call that comes after
// the collector is gone lands nowhere harmful.
template <class Item> class Collector {
public:
    std::function<void(Item)> handler() {
        return [record = record_](Item item) {
            std::lock_guard guard(record->lock);
            record->items.push_back(std::move(item));
        };
    }

    std::vector<Item> items() const {
        std::lock_guard guard(record_->lock);
        return record_->items;
    }

private:
    struct Record {
        std::mutex lock;
        std::vector<Item> items;
    };
    std::shared_ptr<Record> record_ = std::make_shared<Record>();
};

} // namespace orvant::testing
