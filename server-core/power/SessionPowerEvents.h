#pragma once

#include <string>

namespace orvant {

// What viewer sessions tell the power assertion manager; safe from any thread.
class SessionPowerEvents {
public:
    virtual ~SessionPowerEvents() = default;

    // Every start is matched by one end.
    virtual void sessionStarted() = 0;
    virtual void sessionEnded() = 0;
    // Remote input keeps the machine and its display awake; sessions pass "Remote User Activity".
    virtual void declareActivity(const std::string& reason) = 0;
};

} // namespace orvant
