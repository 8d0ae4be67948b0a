#pragma once

#include "platform/runtime/OrvantError.h"
#include "protocol/ServerSessionState.h"

#include <cstdint>

namespace orvant {

enum class SessionStateErrorCase { invalidTransition, inputBeforeStreaming, replayedSequence };

// Refusals of the session state machine and the control sequence check; the description shows the values.
class SessionStateError : public OrvantError<SessionStateError, SessionStateErrorCase> {
public:
    static SessionStateError invalidTransition(ServerSessionState state, ServerSessionEvent event);
    static SessionStateError inputBeforeStreaming(ServerSessionState state);
    static SessionStateError replayedSequence(std::uint32_t received, std::uint32_t lastAccepted);

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
