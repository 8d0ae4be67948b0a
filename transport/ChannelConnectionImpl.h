/*
 * Moves a channel's traffic through one network connection. The ready state fulfils the readiness
 * stream and starts a loop in which receiveNext() asks for bytes, received() decodes them, yields
 * the elements to the consumer and asks again, until an error, the peer's end or an overflow stops
 * it. Connection states, received bytes and the work cancel() posts meet on the connection's
 * strand, which is why the decoder and the plain flags need no lock; the atomics carry what other
 * threads set or read. capUntilLogin() has to come before start(), because the first read may
 * follow as soon as the connection is ready.
 */
#pragma once

// Definitions of ChannelConnection, included only where a channel instantiates it.

#include "platform/runtime/OVTimeout.h"
#include "protocol/BinaryCodingError.h"
#include "transport/ChannelConnection.h"
#include "transport/ControlTransportError.h"

#include <algorithm>
#include <boost/asio/defer.hpp>
#include <boost/asio/post.hpp>

namespace orvant {

namespace detail {

// Completes an awaiting send from the connection's strand. Deferring to the awaiting coroutine's executor
// queues the resumption behind the running handler on this thread, instead of waking another pool thread
// for every packet.
template <class Handler> struct SendCompletion {
    // Shared, so copies of this completion refer to one handler; that handler is moved from when
    // it runs, so only one of them may complete the send.
    std::shared_ptr<Handler> handler;
    asio::associated_executor_t<Handler> executor;

    // A null failure means the send succeeded; with a non-null one the awaiting coroutine resumes
    // by throwing connectionFailed.
    void operator()(std::optional<NetworkError> error) const {
        std::exception_ptr failure;
        if (error)
            failure = std::make_exception_ptr(ControlTransportError::connectionFailed(error->description));
        asio::defer(executor, Resumption{handler, std::move(failure)});
    }

    struct Resumption {
        std::shared_ptr<Handler> handler;
        std::exception_ptr failure;
        void operator()() { std::move (*handler)(std::move(failure)); }
    };
};

struct SendInitiation {
    template <class Handler>
    void operator()(Handler&& handler, std::shared_ptr<Connection> connection,
                    std::pair<Connection::Bytes, Connection::Bytes> message) {
        using Decayed = std::decay_t<Handler>;
        // Taken before the handler is moved into shared storage below, since a moved-from handler
        // may no longer know its executor.
        auto executor = asio::get_associated_executor(handler);
        // The handler is move-only and a send handler is copied: it lives behind a shared pointer.
        SendCompletion<Decayed> completion{std::make_shared<Decayed>(std::forward<Handler>(handler)),
                                           std::move(executor)};
        connection->send(std::move(message.first), std::move(message.second), std::move(completion));
    }
};

// A free function that holds its own references to the stream and the flag, so a wait stays valid
// when the channel object is released meanwhile. The flag is read after the wait: a signal
// buffered before cancel() would otherwise still report a channel as ready. A stream that ends
// without a signal counts as closed too.
inline asio::awaitable<void> awaitReadiness(std::shared_ptr<OVAsyncThrowingStream<runtime::Unit>> readiness,
                                            std::shared_ptr<const std::atomic<bool>> cancelRequested,
                                            std::stop_token token) {
    std::optional<runtime::Unit> signal = co_await readiness->next(token);
    if (!signal || cancelRequested->load())
        throw ControlTransportError::connectionClosed();
}

} // namespace detail

template <class Channel>
ChannelConnection<Channel>::ChannelConnection(std::shared_ptr<Connection> connection, std::string queueLabel)
    : connection_(std::move(connection))
    , queueLabel_(std::move(queueLabel)) {
    std::tie(elements_, continuation_) =
        ElementStream::makeStream(BufferingPolicy::bufferingNewest(Channel::elementBufferLimit));
    // One buffered signal is enough: readiness is yielded once, and it stays here when the
    // connection becomes ready before anyone waits.
    std::tie(readiness_, readinessContinuation_) =
        ReadinessStream::makeStream(BufferingPolicy::bufferingNewest(1));
}

template <class Channel>
std::shared_ptr<typename Channel::Connection>
ChannelConnection<Channel>::create(std::shared_ptr<Connection> connection, std::string queueLabel) {
    // The object must be owned by a shared_ptr before start(), receiveNext() or cancel() runs, as
    // these rely on weak_from_this() or shared_from_this().
    return std::shared_ptr<Derived>(new Derived(std::move(connection), std::move(queueLabel)));
}

template <class Channel>
std::shared_ptr<typename Channel::Connection>
ChannelConnection<Channel>::create(std::string host, std::uint16_t port, NetworkParameters parameters,
                                   boost::asio::io_context& io) {
    return create(Connection::create(io, std::move(host), port, std::move(parameters)),
                  Channel::clientQueueLabel);
}

template <class Channel> ChannelConnection<Channel>::~ChannelConnection() {
    // Goes straight to the connection: cancel() would call shared_from_this(), which throws once
    // the last owner is gone.
    connection_->cancel();
}

template <class Channel> void ChannelConnection<Channel>::start() {
    // The connection keeps the state handler and this object keeps the connection, so a strong
    // capture would form a cycle and the destructor, which closes the connection, would never run.
    std::weak_ptr<ChannelConnection> weak = this->weak_from_this();
    asio::post(queue(), [weak] {
        auto self = weak.lock();
        if (!self)
            return;
        // Installed before the connection starts, so that its first state changes are not missed.
        self->connection_->setStateHandler([weak](const ConnectionState& state) {
            if (auto owner = weak.lock())
                owner->handle(state);
        });
        self->connection_->start();
    });
}

template <class Channel> void ChannelConnection<Channel>::handle(const ConnectionState& state) {
    const Logger& log = Channel::logger();
    log.error("{}{}", Channel::stateLogPrefix, state.description());
    switch (state.kind) {
    // Waiting ends nothing here: the connection may still become ready, and a caller of
    // waitUntilReady() is held only by its time-out.
    case ConnectionState::Kind::waiting:
        log.info("{}{}", Channel::waitingLogPrefix, state.error ? state.error->description : std::string());
        break;
    case ConnectionState::Kind::failed: {
        std::string text = state.error ? state.error->description : std::string();
        log.error("{}{}", Channel::failedLogPrefix, text);
        endReadiness(std::make_exception_ptr(ControlTransportError::connectionFailed(text)));
        end(std::make_exception_ptr(ControlTransportError::connectionFailed(text)));
        break;
    }
    case ConnectionState::Kind::ready:
        // A cancel requested while this state was on its way wins: the channel stays ended.
        if (cancelRequested_->load())
            break;
        if (!readinessFinished_) {
            readinessFinished_ = true;
            readinessContinuation_.yield(runtime::Unit{});
            readinessContinuation_.finish();
        }
        // A second ready state must not start a second read loop, as two loops would feed the one
        // decoder.
        if (!receiveStarted_) {
            receiveStarted_ = true;
            receiveNext();
        }
        break;
    case ConnectionState::Kind::cancelled:
        // Someone waiting for readiness gets connectionClosed, while the element stream ends
        // without an error, as after a deliberate close.
        endReadiness(std::make_exception_ptr(ControlTransportError::connectionClosed()));
        end(nullptr);
        break;
    case ConnectionState::Kind::setup:
    case ConnectionState::Kind::preparing:
        break;
    }
}

template <class Channel> void ChannelConnection<Channel>::capUntilLogin() {
    capped_.store(true);
}

template <class Channel> void ChannelConnection<Channel>::loggedIn() {
    capped_.store(false);
}

template <class Channel> void ChannelConnection<Channel>::receiveNext() {
    std::size_t maximum = Channel::maximumReadBytes;
    if (capped_.load()) {
        std::size_t held = preLoginBytes_->load();
        // Checked before each read, so the subtraction below stays above zero and the read can ask
        // for its minimum of one byte.
        if (held >= preLoginByteLimit) {
            Channel::logger().error("{} connection sent {} bytes without logging in; closing", Channel::word,
                                    held);
            // The error is set before the cancel, because the cancelled state that follows ends
            // the stream without one and the first end wins.
            end(std::make_exception_ptr(ControlTransportError::receiveBufferOverflow(Channel::word)));
            connection_->cancel();
            return;
        }
        // With 60000 bytes held, at most 65536 - 60000 = 5536 are requested; if they all arrive,
        // the next call finds the limit reached and closes the connection.
        maximum = std::min(maximum, preLoginByteLimit - held);
    }
    std::weak_ptr<ChannelConnection> weak = this->weak_from_this();
    connection_->receive(1, maximum,
                         [weak](Connection::Bytes data, bool isComplete, std::optional<NetworkError> error) {
                             if (auto self = weak.lock())
                                 self->received(std::move(data), isComplete, std::move(error));
                         });
}

template <class Channel>
void ChannelConnection<Channel>::received(Connection::Bytes data, bool isComplete,
                                          std::optional<NetworkError> error) {
    // Counted on arrival and before decoding, so bytes that never complete an element use up the
    // allowance too. Once loggedIn() has lifted the cap the count stands still.
    if (capped_.load())
        preLoginBytes_->fetch_add(data.size());
    // Data comes before the error and the end of the stream, since the last bytes may arrive
    // together with either and their elements should still reach the consumer.
    if (!data.empty()) {
        std::vector<Element> decoded;
        try {
            decoded = decoder_.append(data);
        } catch (const BinaryCodingError& decodingError) {
            end(std::make_exception_ptr(ControlTransportError::framingFailed(decodingError.what())));
            connection_->cancel();
            return;
        }
        for (Element& element : decoded) {
            // A drop means the consumer has fallen behind by more than the buffer holds: with a
            // limit of 3, a fourth unread element pushes one out. The channel ends rather than
            // continue with a gap in the sequence.
            if (continuation_.yield(std::move(element)).kind == YieldResult<Element>::Kind::dropped) {
                end(std::make_exception_ptr(ControlTransportError::receiveBufferOverflow(Channel::word)));
                connection_->cancel();
                return;
            }
        }
    }
    if (error) {
        end(std::make_exception_ptr(ControlTransportError::connectionFailed(error->description)));
        return;
    }
    if (isComplete) {
        end(std::make_exception_ptr(ControlTransportError::connectionClosed()));
        return;
    }
    // A cancel may have ended the stream while this read was under way; no further read is then
    // requested.
    if (!finished_)
        receiveNext();
}

// The first call decides how the consumer sees the stream end; later ones, such as from the
// cancelled state after an overflow, change nothing. A null error is a normal end.
template <class Channel> void ChannelConnection<Channel>::end(std::exception_ptr error) {
    if (finished_)
        return;
    finished_ = true;
    if (error)
        continuation_.finish(std::move(error));
    else
        continuation_.finish();
}

template <class Channel> void ChannelConnection<Channel>::endReadiness(std::exception_ptr error) {
    if (readinessFinished_)
        return;
    readinessFinished_ = true;
    readinessContinuation_.finish(std::move(error));
}

template <class Channel> asio::awaitable<void> ChannelConnection<Channel>::send(Element element) {
    detail::SendInitiation initiation;
    // Encoding runs in the calling coroutine, so an exception from it leaves send() before
    // anything reaches the connection. The two byte blocks are handed over in one call and stay
    // one message.
    std::pair<Connection::Bytes, Connection::Bytes> message = Channel::encode(std::move(element));
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        initiation, asio::use_awaitable, connection_, std::move(message));
}

template <class Channel> void ChannelConnection<Channel>::cancel() {
    // Marked at once, so that from this call on no waiter is told the channel is ready, also when the
    // connection became ready just before and its signal waits unread; readiness itself ends on the queue
    // (no cancelled state follows a connection that never started).
    cancelRequested_->store(true);
    // The strong capture keeps the object alive until the queue has run this, even if the caller
    // drops its last reference right after cancel().
    asio::post(queue(), [self = this->shared_from_this()] {
        self->endReadiness(std::make_exception_ptr(ControlTransportError::connectionClosed()));
        self->end(nullptr);
        self->connection_->cancel();
    });
}

template <class Channel>
asio::awaitable<void> ChannelConnection<Channel>::waitUntilReady(double timeoutSeconds,
                                                                 std::stop_token token) {
    // Keeps fractions of a second: 1.5 becomes 1500000000 nanoseconds.
    const auto timeout =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::duration<double>(timeoutSeconds));
    std::function<std::exception_ptr()> onTimeout = [] {
        return std::make_exception_ptr(
            ControlTransportError::connectionFailed(Channel::readinessTimeoutText));
    };
    // Binds copies of the two shared pointers instead of this, so the operation does not depend on
    // the object's lifetime.
    std::function<asio::awaitable<void>(std::stop_token)> operation =
        std::bind_front(&detail::awaitReadiness, readiness_, cancelRequested_);
    co_await ovWithTimeout<void>(timeout, std::move(onTimeout), std::move(operation), token);
}

} // namespace orvant
