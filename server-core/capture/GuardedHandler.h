#pragma once

#include <functional>
#include <mutex>

namespace orvant {

// A handler that may be set, replaced or removed from any thread while others call it: each call reads it
// under the lock and runs it after the lock is released.
template <class Argument> class GuardedHandler {
public:
    using Handler = std::function<void(const Argument&)>;

    Handler get() const {
        std::lock_guard guard(lock_);
        return handler_;
    }
    void set(Handler handler) {
        std::lock_guard guard(lock_);
        handler_ = std::move(handler);
    }
    // False when no handler is set.
    bool call(const Argument& value) const {
        const Handler handler = get();
        if (!handler) {
            return false;
        }
        handler(value);
        return true;
    }

private:
    mutable std::mutex lock_; // guards handler_
    Handler handler_;
};

} // namespace orvant
