#pragma once

#include "platform/network/Listener.h"
#include "platform/runtime/OVAsyncStream.h"
#include "platform/runtime/Runtime.h"

#include <memory>
#include <optional>

namespace orvant {

// Accepts the connections of one native channel, wraps and starts each one at once (so its TLS handshake
// and first elements run while it waits), capped until its peer logs in, and hands it to one consumer. A full
// queue of waiting connections pushes out and cancels the oldest; a listener that ends cancels every
// connection still waiting.
template <class Channel>
class ChannelListener : public std::enable_shared_from_this<ChannelListener<Channel>> {
public:
    using ChannelConnectionType = typename Channel::Connection;
    using ConnectionStream = OVAsyncThrowingStream<std::shared_ptr<ChannelConnectionType>>;
    using ReadinessStream = OVAsyncThrowingStream<runtime::Unit>;

    ChannelListener(const ChannelListener&) = delete;
    ChannelListener& operator=(const ChannelListener&) = delete;
    // Releasing the listener stops it, so its port does not stay bound without an owner.
    virtual ~ChannelListener() { listener_->cancel(); }

    const std::shared_ptr<ConnectionStream>& connections() const { return connections_; }
    const std::shared_ptr<ReadinessStream>& readiness() const { return readiness_; }
    // The bound port, once the listener is ready.
    std::optional<std::uint16_t> port() const { return listener_->port(); }

    void start();
    // Stops accepting; both streams end when the cancelled state arrives.
    void cancel() { listener_->cancel(); }

protected:
    ChannelListener(std::uint16_t port, NetworkParameters parameters, boost::asio::io_context& io);

    Listener& listener() { return *listener_; }

private:
    void handle(const ListenerState& state);
    void accepted(std::shared_ptr<Connection> connection);
    void cancelWaiting();

    std::shared_ptr<Listener> listener_;
    std::shared_ptr<ConnectionStream> connections_;
    typename ConnectionStream::Continuation continuation_;
    std::shared_ptr<ReadinessStream> readiness_;
    typename ReadinessStream::Continuation readinessContinuation_;
};

} // namespace orvant
