#pragma once

#include <mutex>

namespace orvant {

// Whether a pipeline still runs (true from creation until it is stopped or its capture stops by itself,
// never true again), and when its capture last delivered a frame (system uptime in seconds).
class CaptureLifecycleState {
public:
    bool isAlive() const {
        std::lock_guard guard(lock_);
        return isAlive_;
    }
    // Returns whether it was alive, so what follows the death runs once.
    bool markDead() {
        std::lock_guard guard(lock_);
        const bool was = isAlive_;
        isAlive_ = false;
        return was;
    }
    double lastSourceSampleUptime() const {
        std::lock_guard guard(lock_);
        return lastSourceSampleUptime_;
    }
    void setLastSourceSampleUptime(double uptime) {
        std::lock_guard guard(lock_);
        lastSourceSampleUptime_ = uptime;
    }

private:
    mutable std::mutex lock_; // guards the fields below
    bool isAlive_ = true;
    double lastSourceSampleUptime_ = 0;
};

} // namespace orvant
