#pragma once

#include "protocol/ServerSessionState.h"

#include <cstdint>
#include <exception>
#include <string>

namespace orvant {

// Refusals of the session state machine and the control sequence check; what() is the description.
class SessionStateError : public std::exception {
public:
    enum class Case { invalidTransition, inputBeforeStreaming, replayedSequence };

    static SessionStateError invalidTransition(ServerSessionState state, ServerSessionEvent event);
    static SessionStateError inputBeforeStreaming(ServerSessionState state);
    static SessionStateError replayedSequence(std::uint32_t received, std::uint32_t lastAccepted);

    Case errorCase() const noexcept { return errorCase_; }
    const char* what() const noexcept override { return description_.c_str(); }

    // Every payload shows in the description, so equal descriptions mean equal payloads.
    friend bool operator==(const SessionStateError& a, const SessionStateError& b) {
        return a.errorCase_ == b.errorCase_ && a.description_ == b.description_;
    }

private:
    SessionStateError(Case errorCase, std::string description)
        : errorCase_(errorCase)
        , description_(std::move(description)) {}

    Case errorCase_;
    std::string description_;
};

} // namespace orvant
