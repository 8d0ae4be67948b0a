#pragma once

#include "platform/power/HostEvent.h"

#include <memory>

namespace orvant::power {

// Receives host events, always on the main queue.
class HostEventObserver {
public:
    virtual ~HostEventObserver() = default;
    virtual void hostEventOccurred(HostEvent event) = 0;
};

// The source of host events and the screen's lock state. Observers are held weakly: one that is gone is
// skipped, and removeObserver stops deliveries posted after it.
class HostEvents {
public:
    virtual ~HostEvents() = default;

    virtual void addObserver(std::weak_ptr<HostEventObserver> observer) = 0;
    virtual void removeObserver(const HostEventObserver* observer) = 0;

    // The user's session is locked now. Cheap and safe from any thread.
    virtual bool isScreenLocked() const = 0;

    // The process's one source, on the system's login manager, made on first use.
    static std::shared_ptr<HostEvents> system();
};

} // namespace orvant::power
