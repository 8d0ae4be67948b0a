#pragma once

#include "platform/power/HostEvents.h"
#include "platform/runtime/MainQueueObservers.h"

#include <atomic>

namespace orvant::power {

// Hands host events to the observers on the main queue and keeps the lock state the events imply. The
// login-manager backend publishes into one; tests publish into one directly in place of a backend.
class HostEventHub final : public HostEvents {
public:
    explicit HostEventHub(bool screenLocked = false)
        : screenLocked_(screenLocked) {}

    void addObserver(std::weak_ptr<HostEventObserver> observer) override {
        observers_.add(std::move(observer));
    }
    void removeObserver(const HostEventObserver* observer) override { observers_.remove(observer); }
    bool isScreenLocked() const override { return screenLocked_.load(); }

    // Sets the lock state; a change publishes screenLocked or screenUnlocked.
    void setScreenLocked(bool locked) {
        if (screenLocked_.exchange(locked) != locked)
            publish(locked ? HostEvent::screenLocked : HostEvent::screenUnlocked);
    }

    // Publishes an event as it stands (lock events go through setScreenLocked).
    void publish(HostEvent event) {
        observers_.post([event](HostEventObserver& observer) { observer.hostEventOccurred(event); });
    }

private:
    std::atomic<bool> screenLocked_;
    runtime::MainQueueObservers<HostEventObserver> observers_;
};

} // namespace orvant::power
