/*
 * Drives a session through a fixed table of allowed steps. apply looks up the current state and
 * the event and stores the target of the matching row, while validateInputDelivery tests the
 * stored state without changing it. The path is linear up to streaming, then loops between
 * streaming and reconnecting.
 */
#include "protocol/ServerSessionStateMachine.h"

#include "protocol/SessionStateError.h"

#include <array>
#include <optional>

namespace orvant {

namespace {

using S = ServerSessionState;
using V = ServerSessionEvent;

struct Transition {
    S from;
    V event;
    S to;
};

// Each from state has one row, so at most one row can match. The last two rows form the only
// cycle.
constexpr std::array<Transition, 11> transitions = {{
    {S::idle, V::tlsEstablished, S::tlsReady},
    {S::tlsReady, V::clientHelloAccepted, S::helloComplete},
    {S::helloComplete, V::authenticationSucceeded, S::authenticated},
    {S::authenticated, V::capabilitiesAccepted, S::capabilitiesAccepted},
    {S::capabilitiesAccepted, V::offerSent, S::offerSent},
    {S::offerSent, V::offerAccepted, S::offerAccepted},
    {S::offerAccepted, V::displayProvisioningStarted, S::provisioningDisplay},
    {S::provisioningDisplay, V::displayAndEncoderReady, S::readyForMedia},
    {S::readyForMedia, V::mediaChannelBound, S::streaming},
    {S::streaming, V::controlChannelLost, S::reconnecting},
    {S::reconnecting, V::controlChannelResumed, S::streaming},
}};

} // namespace

void ServerSessionStateMachine::apply(ServerSessionEvent event) {
    // close bypasses the table, so it works from any state, closed included. No row leaves closed,
    // which makes it final.
    if (event == V::close) {
        state_ = S::closed;
        return;
    }
    for (const Transition& transition : transitions) {
        if (transition.from == state_ && transition.event == event) {
            state_ = transition.to;
            return;
        }
    }
    throw SessionStateError::invalidTransition(state_, event);
}

void ServerSessionStateMachine::validateInputDelivery() const {
    if (!acceptsInput(state_)) {
        throw SessionStateError::inputBeforeStreaming(state_);
    }
}

} // namespace orvant
