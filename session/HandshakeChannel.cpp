/*
 * Wraps a frame channel with the checks that each handshake step needs, reporting a violation by
 * exception.
 */
#include "session/HandshakeChannel.h"

#include "platform/runtime/Runtime.h"
#include "session/HandshakeError.h"

namespace orvant::HandshakeChannel {

boost::asio::awaitable<ControlFrame> receive(ControlFrameIO& channel, ControlSequenceValidator& sequence,
                                             ControlMessageType expected, std::stop_token token) {
    ControlFrame frame = co_await channel.receive(token);
    sequence.accept(frame.header().sequence);
    const std::uint16_t received = frame.header().type;
    // Compared as raw numbers, since the peer may send a code that no enumerator has.
    if (received != static_cast<std::uint16_t>(expected))
        throw HandshakeError::unexpectedMessage(expected, received);
    co_return frame;
}

boost::asio::awaitable<void> send(ControlFrameIO& channel, ControlMessageType type, std::uint32_t sequence,
                                  Bytes payload, std::stop_token token) {
    // The token is looked at only here, because the channel's send takes none.
    if (token.stop_requested())
        throw runtime::CancellationError();
    ControlFrame frame(type, 0, sequence, std::move(payload));
    co_await channel.send(std::move(frame));
}

} // namespace orvant::HandshakeChannel
