/*
 * Turns accepted network connections into capped, started channel connections and queues them for
 * one consumer. Listener states drive the two streams: ready fulfils readiness, while failure or
 * cancellation ends both and then cancels the connections nobody has taken. The handlers hold the
 * listener weakly, so its owner alone decides how long it accepts.
 */
#pragma once

// Definitions of ChannelListener, included only where a channel instantiates it.

#include "transport/ChannelListener.h"
#include "transport/ControlTransportError.h"

namespace orvant {

template <class Channel>
ChannelListener<Channel>::ChannelListener(std::uint16_t port, NetworkParameters parameters,
                                          boost::asio::io_context& io)
    : listener_(Listener::create(io, std::move(parameters), port)) {
    // Called for a connection the full queue pushes out; with a limit of 2, a third waiting
    // connection costs the oldest its place.
    auto cancelPushedOut = [](std::shared_ptr<ChannelConnectionType> pushedOut) {
        pushedOut->cancel();
    };
    std::tie(connections_, continuation_) = ConnectionStream::makeStream(
        BufferingPolicy::bufferingNewest(Channel::waitingConnectionLimit), std::move(cancelPushedOut));
    std::tie(readiness_, readinessContinuation_) =
        ReadinessStream::makeStream(BufferingPolicy::bufferingNewest(1));
}

template <class Channel> void ChannelListener<Channel>::start() {
    std::weak_ptr<ChannelListener> weak = this->weak_from_this();
    listener_->setStateHandler([weak](const ListenerState& state) {
        if (auto self = weak.lock())
            self->handle(state);
    });
    // If the listener is gone, no consumer can receive the connection, so it is cancelled here
    // instead of being left open.
    listener_->setNewConnectionHandler([weak](std::shared_ptr<Connection> connection) {
        if (auto self = weak.lock())
            self->accepted(std::move(connection));
        else
            connection->cancel();
    });
    listener_->start();
}

template <class Channel> void ChannelListener<Channel>::handle(const ListenerState& state) {
    switch (state.kind) {
    case ListenerState::Kind::ready:
        readinessContinuation_.yield(runtime::Unit{});
        readinessContinuation_.finish();
        break;
    // Both streams carry the failure, so it reaches a caller waiting for the port as well as the
    // consumer waiting for connections.
    case ListenerState::Kind::failed: {
        std::string text = state.error ? state.error->description : std::string();
        readinessContinuation_.finish(std::make_exception_ptr(ControlTransportError::connectionFailed(text)));
        continuation_.finish(std::make_exception_ptr(ControlTransportError::connectionFailed(text)));
        cancelWaiting();
        break;
    }
    case ListenerState::Kind::cancelled:
        readinessContinuation_.finish();
        continuation_.finish();
        cancelWaiting();
        break;
    case ListenerState::Kind::setup:
        break;
    }
}

template <class Channel> void ChannelListener<Channel>::accepted(std::shared_ptr<Connection> connection) {
    auto wrapped = ChannelConnectionType::create(std::move(connection), Channel::serverQueueLabel);
    // Set before start(), so that even the first read is limited and counted.
    wrapped->capUntilLogin();
    continuation_.yield(wrapped);
    wrapped->start();
}

// Call only after continuation_.finish(): on an open, empty stream nextBlocking() would block the
// thread that delivers the listener's states. After a failure the stream ends by throwing the
// connectionFailed it was finished with; the catch takes that as the end of the drain, just as an
// empty result is after a cancel.
template <class Channel> void ChannelListener<Channel>::cancelWaiting() {
    // The stream has ended, so taking from it never waits: it hands out what is still buffered, then the
    // end. The consumer would find only these connections, with nobody left to accept more.
    try {
        while (auto waiting = connections_->nextBlocking())
            (*waiting)->cancel();
    } catch (const ControlTransportError&) {
    }
}

} // namespace orvant
