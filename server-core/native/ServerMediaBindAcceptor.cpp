/*
 * Waits for one packet, has it validated against the expected binding, then marks the connection
 * as logged in and replies. The order carries the rule: the validator throws before loggedIn() and
 * send(), so a failed bind neither lifts the cap nor gets an answer.
 */
#include "server-core/native/ServerMediaBindAcceptor.h"

#include "protocol/MediaBindValidator.h"
#include "server-core/native/ServerStreamingError.h"
#include "transport/ControlTransportError.h"

namespace orvant {

boost::asio::awaitable<void> ServerMediaBindAcceptor::accept(std::shared_ptr<MediaConnection> connection,
                                                             MediaSessionBinding expected,
                                                             std::stop_token token) {
    std::optional<MediaPacket> first;
    bool closed = false;
    try {
        first = co_await connection->packets()->next(token);
    } catch (const ControlTransportError& error) {
        // The viewer closing the connection ends its stream with this.
        if (error.errorCase() != ControlTransportError::Case::connectionClosed)
            throw;
        closed = true;
    }
    // A closed connection and a stream that ends without a packet are the same failure to the
    // caller.
    if (closed || !first)
        throw ServerStreamingError(ServerStreamingError::Case::mediaEndedBeforeBind);
    MediaBindValidator validator(std::move(expected));
    validator.accept(*first);
    connection->loggedIn();
    MediaPacket reply(MediaPacketType::bindAccepted, MediaPacketFlags(), 0, 0, 0, 0, Bytes());
    co_await connection->send(std::move(reply));
}

} // namespace orvant
