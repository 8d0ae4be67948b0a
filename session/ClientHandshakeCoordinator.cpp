/*
 * Runs the viewer's side of the handshake as one straight coroutine: hello, password proof,
 * capabilities, offer, ready. Each step waits for the host's frame and checks it before the next
 * frame goes out, so a failed check ends the exchange by exception with nothing further sent. The
 * viewer numbers its four frames 0 to 3 by hand, while one validator follows the host's numbers
 * through all five receives. The result hands both positions on, so that the session can continue
 * the numbering on the same channel.
 */
#include "session/ClientHandshakeCoordinator.h"

#include "protocol/AuthenticationChallenge.h"
#include "protocol/AuthenticationResult.h"
#include "security/PasswordAuthentication.h"
#include "session/HandshakeChannel.h"
#include "session/HandshakeError.h"

#include <algorithm>

namespace orvant {

namespace asio = boost::asio;

namespace {

using Type = ControlMessageType;

// The coordinator and token are taken by value and so live in the coroutine's frame. The channel
// is only referenced and must outlive the exchange.
asio::awaitable<ClientHandshakeResult> exchange(ClientHandshakeCoordinator coordinator,
                                                ControlFrameIO& channel, std::stop_token token) {
    ControlSequenceValidator serverSequence;
    co_await HandshakeChannel::send(channel, Type::clientHello, 0, coordinator.clientHello().encodeTLV(),
                                    token);

    ControlFrame helloFrame =
        co_await HandshakeChannel::receive(channel, serverSequence, Type::serverHello, token);
    ServerHello serverHello = ServerHello::decodeTLV(helloFrame.payload());

    ControlFrame challengeFrame =
        co_await HandshakeChannel::receive(channel, serverSequence, Type::authenticationChallenge, token);
    AuthenticationChallenge challenge = AuthenticationChallenge::decodeTLV(challengeFrame.payload());
    // Must stay ahead of the response, which is computed from the password: 99,999 iterations
    // throw here, 100,000 pass.
    if (challenge.iterations() < ClientHandshakeCoordinator::minimumIterations)
        throw HandshakeError::weakKeyDerivation(challenge.iterations(),
                                                ClientHandshakeCoordinator::minimumIterations);
    AuthenticationResponse response = PasswordAuthentication::response(coordinator.password(), challenge);
    co_await HandshakeChannel::send(channel, Type::authenticationResponse, 1, response.encodeTLV(), token);

    ControlFrame resultFrame =
        co_await HandshakeChannel::receive(channel, serverSequence, Type::authenticationResult, token);
    // A refused password ends the exchange before the viewer's capabilities are sent.
    if (!AuthenticationResult::decodeTLV(resultFrame.payload()).accepted())
        throw HandshakeError::authenticationRejected();
    co_await HandshakeChannel::send(channel, Type::clientCapabilities, 2,
                                    coordinator.capabilities().encodeTLV(), token);

    ControlFrame offerFrame =
        co_await HandshakeChannel::receive(channel, serverSequence, Type::sessionOffer, token);
    SessionOffer offer = SessionOffer::decodeTLV(offerFrame.payload());
    if (!ClientHandshakeCoordinator::offerMatches(offer, coordinator.capabilities()))
        throw HandshakeError::offerDoesNotMatchCapabilities();
    // Accepting is the message itself, so the payload is empty. This is the last viewer frame,
    // number 3; another send would also have to raise nextClientSequenceAfterHandshake, now 4.
    co_await HandshakeChannel::send(channel, Type::sessionAccept, 3, Bytes(), token);

    ControlFrame readyFrame =
        co_await HandshakeChannel::receive(channel, serverSequence, Type::sessionReady, token);
    // The ready frame is the last one received, so its number is the one that later host frames
    // have to exceed.
    ClientHandshakeResult result{
        std::move(serverHello), std::move(offer), SessionReady::decodeTLV(readyFrame.payload()),
        ClientHandshakeCoordinator::nextClientSequenceAfterHandshake, readyFrame.header().sequence};
    co_return result;
}

} // namespace

asio::awaitable<ClientHandshakeResult> ClientHandshakeCoordinator::run(ControlFrameIO& channel,
                                                                       std::stop_token token) const {
    // Not a coroutine itself: the call copies *this into the exchange at once, so the awaitable
    // stays valid even if this coordinator is destroyed before it is awaited.
    return exchange(*this, channel, std::move(token));
}

bool ClientHandshakeCoordinator::offerMatches(const SessionOffer& offer,
                                              const DisplayCapabilities& capabilities) {
    const auto& codecs = capabilities.supportedCodecs;
    // The size must be equal, while the maximums are inclusive: with a maximum of 60 frames per
    // second, 60 fits and 61 does not. An empty codec list fits no offer.
    return offer.pixelWidth() == capabilities.pixelWidth && offer.pixelHeight() == capabilities.pixelHeight &&
           std::find(codecs.begin(), codecs.end(), offer.codec()) != codecs.end() &&
           offer.bitrateKbps() <= capabilities.maximumBitrateKbps &&
           offer.framesPerSecond() <= capabilities.maximumFramesPerSecond;
}

} // namespace orvant
