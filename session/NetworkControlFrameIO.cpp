#include "session/NetworkControlFrameIO.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace orvant {

namespace {

asio::awaitable<void> sendOnActor(std::shared_ptr<ControlConnection> connection, ControlFrame frame) {
    co_await connection->send(std::move(frame));
}

// Gives an optional only because a spawned coroutine's result must be default-constructible; the end of
// the stream is thrown here.
asio::awaitable<std::optional<ControlFrame>>
receiveOnActor(std::shared_ptr<ControlConnection::ElementStream> frames, std::stop_token token) {
    std::optional<ControlFrame> frame = co_await frames->next(token);
    if (!frame)
        throw ControlFrameIOError(ControlFrameIOError::Case::endOfStream);
    co_return frame;
}

} // namespace

NetworkControlFrameIO::NetworkControlFrameIO(std::shared_ptr<ControlConnection> connection,
                                             runtime::Executor executor)
    : actor_(asio::make_strand(executor))
    , connection_(std::move(connection))
    , iterator_(connection_->frames()) {}

asio::awaitable<void> NetworkControlFrameIO::send(ControlFrame frame) {
    co_await asio::co_spawn(actor_, sendOnActor(connection_, std::move(frame)), asio::use_awaitable);
}

asio::awaitable<ControlFrame> NetworkControlFrameIO::receive(std::stop_token token) {
    std::optional<ControlFrame> frame =
        co_await asio::co_spawn(actor_, receiveOnActor(iterator_, token), asio::use_awaitable);
    co_return std::move(*frame);
}

} // namespace orvant
