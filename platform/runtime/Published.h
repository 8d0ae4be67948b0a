#pragma once

#include "platform/runtime/Subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <utility>

namespace orvant::runtime {

// A value that an interface observes: after every assignment its observers are called with the new value,
// in the order they subscribed. It belongs to one serial context (the main queue, for the models that
// publish state) and takes no lock: read, assign and subscribe only there.
template <class T> class Published {
public:
    using Observer = std::function<void(const T&)>;

    // Ends its observation when it goes (or on reset()); it may outlive the value it observes.
    using Subscription = runtime::Subscription;

    explicit Published(T initial)
        : value_(std::move(initial)) {}
    Published(const Published&) = delete;
    Published& operator=(const Published&) = delete;

    const T& value() const { return value_; }

    void set(T value) {
        value_ = std::move(value);
        // A copy, so that an observer may subscribe or unsubscribe while it is told.
        const Observers observers = *observers_;
        for (const auto& entry : observers) {
            entry.second(value_);
        }
    }

    // Observing changes nothing of the value, so a read-only view may subscribe.
    [[nodiscard]] Subscription subscribe(Observer observer) const {
        const std::uint64_t id = nextID_++;
        observers_->emplace(id, std::move(observer));
        std::weak_ptr<Observers> observers = observers_;
        return Subscription([observers, id] {
            if (const std::shared_ptr<Observers> still = observers.lock()) {
                still->erase(id);
            }
        });
    }

private:
    using Observers = std::map<std::uint64_t, Observer>;

    T value_;
    std::shared_ptr<Observers> observers_ = std::make_shared<Observers>();
    mutable std::uint64_t nextID_ = 0;
};

} // namespace orvant::runtime
