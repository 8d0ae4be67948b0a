#pragma once

#include "platform/runtime/Subscription.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

namespace orvant::runtime {

// A value that any thread may replace and read, with observers told of every replacement on the thread
// that made it. A new observer first receives the current value. Observers run outside the lock, so one
// may read or replace the value again.
template <class T> class CurrentValueSubject {
    struct State;

public:
    using Observer = std::function<void(const T&)>;
    using Subscription = runtime::Subscription;

    explicit CurrentValueSubject(T initial)
        : state_(std::make_shared<State>(std::move(initial))) {}

    T value() const {
        std::lock_guard guard(state_->lock);
        return state_->value;
    }

    void send(T value) {
        std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
        {
            std::lock_guard guard(state_->lock);
            state_->value = value;
            observers = state_->observers;
        }
        for (const auto& [id, observer] : observers)
            (*observer)(value);
    }

    [[nodiscard]] Subscription subscribe(Observer observer) {
        auto shared = std::make_shared<Observer>(std::move(observer));
        std::uint64_t id;
        T current = [&] {
            std::lock_guard guard(state_->lock);
            id = ++state_->nextID;
            state_->observers.emplace(id, shared);
            return state_->value;
        }();
        (*shared)(current);
        std::weak_ptr<State> state = state_;
        return Subscription([state, id] {
            if (auto still = state.lock()) {
                std::lock_guard guard(still->lock);
                still->observers.erase(id);
            }
        });
    }

private:
    struct State {
        explicit State(T initial)
            : value(std::move(initial)) {}
        std::mutex lock;
        T value;
        std::uint64_t nextID = 0;
        std::map<std::uint64_t, std::shared_ptr<Observer>> observers;
    };

    std::shared_ptr<State> state_;
};

} // namespace orvant::runtime
