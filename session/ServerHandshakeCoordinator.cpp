/*
 * Plays the host's half of the login as one coroutine that alternates between awaiting a viewer
 * frame of one expected type and sending the next host frame. The state machine advances as the
 * steps succeed, and one validator follows the viewer's frame numbers through the whole run, while
 * the host's own numbers are the constants 0 to 4. A failure leaves as an exception, so a result
 * exists only once the ready frame has been sent. The caller keeps the channel alive until the run
 * ends.
 */
#include "session/ServerHandshakeCoordinator.h"

#include "protocol/AuthenticationResult.h"
#include "protocol/CapabilityNegotiator.h"
#include "protocol/ServerSessionStateMachine.h"
#include "security/PasswordAuthentication.h"
#include "security/PasswordChallengeValidator.h"
#include "session/HandshakeChannel.h"
#include "session/HandshakeError.h"

namespace orvant {

namespace asio = boost::asio;

namespace {

using Type = ControlMessageType;
using Event = ServerSessionEvent;

// Whether the viewer's answer lets it in: a locked-out gate refuses before the proof is checked, and hears
// how the check went.
bool admits(LoginAttemptGate* gate, PasswordChallengeValidator& validator,
            const AuthenticationResponse& response) {
    // While locked out, the proof is not looked at and the gate hears of neither a failure nor a
    // success.
    if (gate && gate->isLockedOut())
        return false;
    bool accepted = true;
    try {
        validator.accept(response);
    } catch (const std::exception&) {
        // A proof the validator throws on becomes a plain refusal, so the viewer still gets its
        // rejection frame.
        accepted = false;
    }
    if (!gate)
        return accepted;
    if (!accepted) {
        gate->recordFailure();
        return false;
    }
    // The gate has the last word: if it returns false here, a correct proof is refused like a
    // wrong one.
    return gate->recordSuccess();
}

// The run's own state, taken by value so that it lives in the coroutine frame.
asio::awaitable<ServerHandshakeResult> exchange(ServerHandshakeCoordinator coordinator,
                                                ControlFrameIO& channel,
                                                ServerHandshakeCoordinator::Provision provision,
                                                std::stop_token token) {
    ServerSessionStateMachine machine;
    ControlSequenceValidator clientSequence;
    machine.apply(Event::tlsEstablished);

    ControlFrame helloFrame =
        co_await HandshakeChannel::receive(channel, clientSequence, Type::clientHello, token);
    ClientHello clientHello = ClientHello::decodeTLV(helloFrame.payload());
    machine.apply(Event::clientHelloAccepted);
    co_await HandshakeChannel::send(channel, Type::serverHello, 0, coordinator.serverHello().encodeTLV(),
                                    token);

    AuthenticationChallenge challenge = PasswordAuthentication::challenge(coordinator.passwordVerifier());
    // Built from the same challenge that goes out next, since the viewer's proof is checked
    // against it.
    PasswordChallengeValidator validator(challenge, coordinator.passwordVerifier());
    co_await HandshakeChannel::send(channel, Type::authenticationChallenge, 1, challenge.encodeTLV(), token);

    ControlFrame responseFrame =
        co_await HandshakeChannel::receive(channel, clientSequence, Type::authenticationResponse, token);
    AuthenticationResponse response = AuthenticationResponse::decodeTLV(responseFrame.payload());
    if (!admits(coordinator.loginGate().get(), validator, response)) {
        // Sent before the throw, so the viewer learns of the refusal and the 2000 ms wait. It
        // takes number 2, which a welcome would otherwise use.
        AuthenticationResult rejected(false, ServerHandshakeCoordinator::rejectedRetryAfterMilliseconds);
        co_await HandshakeChannel::send(channel, Type::authenticationResult, 2, rejected.encodeTLV(), token);
        throw HandshakeError::authenticationRejected();
    }
    AuthenticationResult welcome(true, 0);
    co_await HandshakeChannel::send(channel, Type::authenticationResult, 2, welcome.encodeTLV(), token);
    machine.apply(Event::authenticationSucceeded);

    ControlFrame capabilitiesFrame =
        co_await HandshakeChannel::receive(channel, clientSequence, Type::clientCapabilities, token);
    DisplayCapabilities capabilities = DisplayCapabilities::decodeTLV(capabilitiesFrame.payload());
    machine.apply(Event::capabilitiesAccepted);

    SessionOffer offer = CapabilityNegotiator::offer(capabilities, coordinator.qualityPolicy());
    co_await HandshakeChannel::send(channel, Type::sessionOffer, 3, offer.encodeTLV(), token);
    machine.apply(Event::offerSent);

    ControlFrame acceptFrame =
        co_await HandshakeChannel::receive(channel, clientSequence, Type::sessionAccept, token);
    // Checked before provisioning, so a malformed accept brings no display into being.
    if (!acceptFrame.payload().empty())
        throw HandshakeError::nonEmptySessionAccept();
    machine.apply(Event::offerAccepted);
    machine.apply(Event::displayProvisioningStarted);

    // The callback takes both by value, so the originals are still here for the result below.
    SessionReady ready = co_await provision(offer, capabilities);
    machine.apply(Event::displayAndEncoderReady);
    co_await HandshakeChannel::send(channel, Type::sessionReady, 4, ready.encodeTLV(), token);

    ServerHandshakeResult result{std::move(clientHello),
                                 std::move(capabilities),
                                 std::move(offer),
                                 std::move(ready),
                                 machine.state(),
                                 acceptFrame.header().sequence,
                                 ServerHandshakeCoordinator::nextServerSequenceAfterHandshake};
    co_return result;
}

} // namespace

asio::awaitable<ServerHandshakeResult>
ServerHandshakeCoordinator::run(ControlFrameIO& channel, Provision provision, std::stop_token token) const {
    // Copies the coordinator into the coroutine, so the awaitable may outlive this object; the
    // channel stays a reference.
    return exchange(*this, channel, std::move(provision), std::move(token));
}

} // namespace orvant
