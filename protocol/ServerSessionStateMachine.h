#pragma once

#include "protocol/ServerSessionState.h"

namespace orvant {

// The phases of a native session. Only listed transitions are taken; a refused event raises
// SessionStateError and leaves the state as it was. close ends every phase in closed.
class ServerSessionStateMachine {
public:
    explicit ServerSessionStateMachine(ServerSessionState state = ServerSessionState::idle)
        : state_(state) {}

    ServerSessionState state() const noexcept { return state_; }

    void apply(ServerSessionEvent event);
    // Raises inputBeforeStreaming unless streaming.
    void validateInputDelivery() const;

    friend bool operator==(const ServerSessionStateMachine&, const ServerSessionStateMachine&) = default;

private:
    ServerSessionState state_;
};

} // namespace orvant
