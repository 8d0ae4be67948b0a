/*
 * Carries handshake frames over a control connection by running each send and receive as a small
 * job on one strand. The frame stream is taken once, at construction, so successive receives
 * continue where the last one stopped.
 */
#include "session/NetworkControlFrameIO.h"

#include "platform/runtime/OnStrand.h"

namespace orvant {

namespace {

asio::awaitable<void> sendOnActor(std::shared_ptr<ControlConnection> connection, ControlFrame frame) {
    co_await connection->send(std::move(frame));
}

asio::awaitable<ControlFrame> receiveOnActor(std::shared_ptr<ControlConnection::ElementStream> frames,
                                             std::stop_token token) {
    std::optional<ControlFrame> frame = co_await frames->next(token);
    // An empty result means the stream has ended, which callers see as an exception.
    if (!frame)
        throw ControlFrameIOError(ControlFrameIOError::Case::endOfStream);
    co_return std::move(*frame);
}

struct Send {
    std::shared_ptr<ControlConnection> connection;
    ControlFrame frame;
    // Moves the frame out, so a Send can be called only once.
    asio::awaitable<void> operator()() { return sendOnActor(connection, std::move(frame)); }
};

struct Receive {
    std::shared_ptr<ControlConnection::ElementStream> frames;
    std::stop_token token;
    asio::awaitable<ControlFrame> operator()() const { return receiveOnActor(frames, token); }
};

} // namespace

// Members are initialised in the order the class declares them: actor_ must come before
// connection_, which empties the parameter, and iterator_ after it.
NetworkControlFrameIO::NetworkControlFrameIO(std::shared_ptr<ControlConnection> connection)
    : actor_(runtime::makeStrand(runtime::contextOf(connection->queue())))
    , connection_(std::move(connection))
    , iterator_(connection_->frames()) {}

asio::awaitable<void> NetworkControlFrameIO::send(ControlFrame frame) {
    Send work{connection_, std::move(frame)};
    co_await runtime::onStrand(actor_, std::move(work));
}

asio::awaitable<ControlFrame> NetworkControlFrameIO::receive(std::stop_token token) {
    Receive work{iterator_, token};
    co_return co_await runtime::onStrand(actor_, std::move(work));
}

} // namespace orvant
