#pragma once

#include <functional>
#include <utility>

namespace orvant::runtime {

// One observation, ended when the subscription goes (or on reset()); it may outlive what it observes.
class Subscription {
public:
    Subscription() = default;
    // `end` removes the observer; it must do nothing once what it observes is gone.
    explicit Subscription(std::function<void()> end)
        : end_(std::move(end)) {}
    Subscription(Subscription&& other) noexcept
        : end_(std::exchange(other.end_, nullptr)) {}
    Subscription& operator=(Subscription&& other) noexcept {
        reset();
        end_ = std::exchange(other.end_, nullptr);
        return *this;
    }
    ~Subscription() { reset(); }

    void reset() {
        if (auto end = std::exchange(end_, nullptr))
            end();
    }

private:
    std::function<void()> end_;
};

} // namespace orvant::runtime
