#pragma once

#include <memory>
#include <mutex>

namespace orvant {

// The platform session of an encoder or decoder and its invalidated flag, behind one lock that is never
// held across a backend call: callers take a reference and call the session outside it.
template <class Session> class CodecSessionSlot {
public:
    void set(std::shared_ptr<Session> session) {
        std::lock_guard guard(lock_);
        session_ = std::move(session);
    }

    // The live session; none once invalidated.
    std::shared_ptr<Session> current() const {
        std::lock_guard guard(lock_);
        return invalidated_ ? nullptr : session_;
    }

    // Marks the slot invalidated; the first call hands over the session to end, later calls get none.
    std::shared_ptr<Session> invalidate() {
        std::lock_guard guard(lock_);
        if (invalidated_) {
            return nullptr;
        }
        invalidated_ = true;
        return std::move(session_);
    }

private:
    mutable std::mutex lock_;
    std::shared_ptr<Session> session_;
    bool invalidated_ = false;
};

} // namespace orvant
