/*
 * Sends messages to one browser, either through closures its creator supplied or as frames on a
 * connection. The send operations try a closure first; otherwise awaited writes go through
 * Initiation and fast ones through fastWrite, and both issue the write from the connection's
 * strand. Closing has two flags: closed_, under the lock, turns callers away from any thread,
 * while closeFrameQueued_, touched on the strand alone, stops writes that were posted before the
 * close took effect there. Pongs use the strand too and keep at most one payload waiting.
 */
#include "web-bridge/websocket/WebSocketChannel.h"

#include "security/RandomUUID.h"
#include "web-bridge/websocket/WebSocketChannelError.h"
#include "web-bridge/websocket/WebSocketFrameCodec.h"
#include "web-bridge/websocket/WebSocketFrameError.h"

#include <boost/asio/defer.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>

namespace orvant {

namespace {

constexpr const char* disconnectReason = "disconnect";

// Takes the closure by value so the coroutine frame owns it: a closure that is itself a coroutine
// reads its captures from that object, and the channel may be gone before it finishes. Failures
// end here because a fast send has no waiting caller to tell.
asio::awaitable<void> ignoringFailure(std::function<asio::awaitable<void>(std::string)> send, std::string text) {
    try {
        co_await send(std::move(text));
    } catch (...) {
    }
}

} // namespace

// Issues one awaited write from the connection's strand and resumes the sender once, deferred to its own
// executor behind the completion.
struct WebSocketChannel::Initiation {
    template <class Handler>
    void operator()(Handler&& handler, std::shared_ptr<WebSocketChannel> channel, Bytes head, Bytes body) {
        using Decayed = std::decay_t<Handler>;
        auto executor = asio::get_associated_executor(handler, runtime::nextExecutor());
        // The handler is move-only and a send handler is copied: it lives behind a shared pointer.
        auto waiting = std::make_shared<Decayed>(std::forward<Handler>(handler));
        // Deferring keeps the sender's code off the connection's strand, where it would hold up
        // other writes. The handler is moved from when called, so each path below must call this
        // once.
        auto complete = [waiting, executor](std::exception_ptr failure) {
            asio::defer(executor, [waiting, failure]() mutable { std::move(*waiting)(failure); });
        };
        // Taken before the post, because the lambda's capture moves `channel` away within the same
        // call.
        const Connection::Strand strand = channel->connection_->strand();
        asio::post(strand, [channel = std::move(channel), head = std::move(head), body = std::move(body),
                            complete = std::move(complete)]() mutable {
            // Second check, after the one in awaitedWrite: a close may have reached the strand
            // between that check and this handler.
            if (channel->closeFrameQueued_) {
                complete(std::make_exception_ptr(WebSocketFrameError::invalidOpcode(0)));
                return;
            }
            channel->connection_->send(std::move(head), std::move(body),
                                       [complete](std::optional<NetworkError> error) {
                                           // Stays null on success, which resumes the sender
                                           // normally; otherwise the awaiting coroutine rethrows
                                           // it.
                                           std::exception_ptr failure;
                                           if (error)
                                               failure = std::make_exception_ptr(
                                                   WebSocketChannelError::sendFailed(error->description));
                                           complete(failure);
                                       });
        });
    }
};

std::shared_ptr<WebSocketChannel> WebSocketChannel::makeVirtual(MessageStream::Continuation continuation,
                                                                std::shared_ptr<MessageStream> stream,
                                                                VirtualOperations operations) {
    // Plain new, since std::make_shared cannot reach the private constructor. The backlog of 0
    // goes unread, as only a channel with a connection compares it.
    return std::shared_ptr<WebSocketChannel>(
        new WebSocketChannel(nullptr, std::move(continuation), std::move(stream), std::move(operations), 0));
}

std::shared_ptr<WebSocketChannel> WebSocketChannel::makeReal(std::shared_ptr<Connection> connection,
                                                             MessageStream::Continuation continuation,
                                                             std::shared_ptr<MessageStream> stream,
                                                             const WebServerLimits& limits) {
    // The empty operations make every closure test below fall through to the connection.
    return std::shared_ptr<WebSocketChannel>(new WebSocketChannel(
        std::move(connection), std::move(continuation), std::move(stream), {}, limits.closeBacklogBytes()));
}

WebSocketChannel::WebSocketChannel(std::shared_ptr<Connection> connection, MessageStream::Continuation continuation,
                                   std::shared_ptr<MessageStream> stream, VirtualOperations operations,
                                   std::size_t closeBacklogBytes)
    : id_(randomUUIDString())
    , incoming_(std::move(stream))
    , connection_(std::move(connection))
    , continuation_(std::move(continuation))
    , operations_(std::move(operations))
    , closeBacklogBytes_(closeBacklogBytes) {}

// True from the start of the first close, which can be well before the close frame is written.
bool WebSocketChannel::isClosed() const {
    std::lock_guard guard(lock_);
    return closed_;
}

int WebSocketChannel::currentInFlightSends() const {
    // The creator's closure runs without the lock, so it may call back into the channel.
    if (operations_.inFlightSends)
        return operations_.inFlightSends();
    std::lock_guard guard(lock_);
    return inFlightSends_;
}

std::uint64_t WebSocketChannel::currentInFlightBytes() const {
    if (operations_.inFlightBytes)
        return operations_.inFlightBytes();
    std::lock_guard guard(lock_);
    return inFlightBytes_;
}

asio::awaitable<void> WebSocketChannel::send(std::string text) {
    if (operations_.sendText) {
        co_await operations_.sendText(std::move(text));
        co_return;
    }
    if (!connection_)
        co_return;
    Bytes head = WebSocketFrameCodec::encodeHead(WebSocketOpcode::text, text.size());
    co_await awaitedWrite(std::move(head), Bytes(text.begin(), text.end()));
}

asio::awaitable<void> WebSocketChannel::send(Bytes binary) {
    if (operations_.sendBinary) {
        co_await operations_.sendBinary(std::move(binary));
        co_return;
    }
    if (!connection_)
        co_return;
    // A statement of its own, so the size is read before the bytes are moved into the write.
    Bytes head = WebSocketFrameCodec::encodeHead(WebSocketOpcode::binary, binary.size());
    co_await awaitedWrite(std::move(head), std::move(binary));
}

asio::awaitable<void> WebSocketChannel::sendPing() {
    if (operations_.sendText) {
        // A relay session has no frames of its own: the ping is the session protocol's.
        co_await send(std::string(R"({"type":"ping"})"));
        co_return;
    }
    if (!connection_)
        co_return;
    Bytes head = WebSocketFrameCodec::encodeHead(WebSocketOpcode::ping, 0);
    co_await awaitedWrite(std::move(head), Bytes());
}

// Refuses early without a trip to the strand. A close after this check is caught by Initiation
// when its turn comes, with the same error.
asio::awaitable<void> WebSocketChannel::awaitedWrite(Bytes head, Bytes body) {
    if (isClosed())
        throw WebSocketFrameError::invalidOpcode(0);
    Initiation initiation;
    // Keeps the channel alive until the posted handler has issued the write, even if the caller
    // drops its own pointer.
    std::shared_ptr<WebSocketChannel> self = shared_from_this();
    co_await asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
        initiation, asio::use_awaitable, std::move(self), std::move(head), std::move(body));
}

void WebSocketChannel::sendFast(std::string text) {
    if (operations_.sendFastText) {
        operations_.sendFastText(std::move(text));
        return;
    }
    // Runs as a detached task outside the channel's in-flight count, so a creator that wants such
    // sends counted must supply its own counter.
    if (operations_.sendText) {
        asio::co_spawn(runtime::nextExecutor(), ignoringFailure(operations_.sendText, std::move(text)),
                       asio::detached);
        return;
    }
    Bytes head = WebSocketFrameCodec::encodeHead(WebSocketOpcode::text, text.size());
    fastWrite(std::move(head), Bytes(text.begin(), text.end()));
}

// Unlike text, binary has no fallback to the awaited closure: a virtual channel without the fast
// closure sends nothing, as fastWrite returns when there is no connection.
void WebSocketChannel::sendFast(Bytes binary, WebSocketFrameInfo info) {
    if (operations_.sendFastBinary) {
        operations_.sendFastBinary(std::move(binary), info);
        return;
    }
    Bytes head = WebSocketFrameCodec::encodeHead(WebSocketOpcode::binary, binary.size());
    fastWrite(std::move(head), std::move(binary));
}

// The frame takes the head's place and the body stays empty, so its bytes go out unchanged.
void WebSocketChannel::sendFastRaw(Bytes frame) {
    fastWrite(std::move(frame), Bytes());
}

void WebSocketChannel::fastWrite(Bytes head, Bytes body) {
    if (!connection_)
        return;
    // Travels with the write so that the same amount is taken off again: a 1000-byte binary has a
    // 4-byte head and counts as 1004.
    const std::uint64_t bytes = head.size() + body.size();
    {
        // The closed test and the count share one lock, so a close cannot slip in between them.
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        ++inFlightSends_;
        inFlightBytes_ += bytes;
    }
    // Held weakly, so queued writes do not keep an abandoned channel alive; if it is gone there is
    // no count left to correct.
    std::weak_ptr<WebSocketChannel> weak = weak_from_this();
    asio::post(connection_->strand(), [weak, bytes, head = std::move(head), body = std::move(body)]() mutable {
        auto self = weak.lock();
        if (!self)
            return;
        // The channel may have closed while this handler was queued. The write was already
        // counted, so dropping it must undo that.
        if (self->isClosed() || self->closeFrameQueued_) {
            self->decrementInFlight(bytes);
            return;
        }
        self->connection_->send(std::move(head), std::move(body), [weak, bytes](std::optional<NetworkError> error) {
            auto owner = weak.lock();
            if (!owner)
                return;
            // Lowered on success and failure alike, and before the close, so the count is right by
            // the time a reader sees the stream end.
            owner->decrementInFlight(bytes);
            if (error)
                owner->close(disconnectReason);
        });
    });
}

// Stops at zero on both counters; for the unsigned byte count, going below would wrap to a huge
// value.
void WebSocketChannel::decrementInFlight(std::uint64_t bytes) {
    std::lock_guard guard(lock_);
    if (inFlightSends_ > 0)
        --inFlightSends_;
    inFlightBytes_ -= std::min(bytes, inFlightBytes_);
}

void WebSocketChannel::close(const std::string& reason, std::optional<std::uint16_t> status) {
    {
        // Of several concurrent calls, one sets the flag and goes on. The lock is released before
        // any closure runs: lock_ is not recursive, and a closure that asked isClosed() would
        // deadlock.
        std::lock_guard guard(lock_);
        if (closed_)
            return;
        closed_ = true;
    }
    // One route is taken. On a real channel the posted handler owns the channel, so the close
    // frame goes out even if the last outside pointer is dropped meanwhile.
    if (operations_.onCloseWithReason)
        operations_.onCloseWithReason(reason);
    else if (operations_.onClose)
        operations_.onClose();
    else if (connection_)
        asio::post(connection_->strand(), [self = shared_from_this(), status] { self->writeCloseFrame(status); });
    // Comes after closed_ is set, so a reader woken by the end of the stream finds the channel
    // closed.
    continuation_.finish();
}

void WebSocketChannel::writeCloseFrame(std::optional<std::uint16_t> status) {
    // Set first, so that handlers already queued behind this one drop their writes instead of
    // following the close frame.
    closeFrameQueued_ = true;
    pendingPong_.reset();
    if (connection_->unsentBytes() > closeBacklogBytes_) {
        connection_->cancel();
        return;
    }
    // The status goes highest byte first, so 1000 (0x03E8) becomes 0x03, 0xE8; without one the
    // payload stays empty.
    Bytes payload;
    if (status)
        payload = {static_cast<std::uint8_t>(*status >> 8), static_cast<std::uint8_t>(*status & 0xFF)};
    // Held weakly: the completion sits in the connection's own queue until the frame is written.
    std::weak_ptr<Connection> connection = connection_;
    // Cancels whether the frame was written or failed, so the connection does not linger in either
    // case.
    connection_->send(WebSocketFrameCodec::encode(WebSocketOpcode::close, payload), [connection](std::optional<NetworkError>) {
        if (auto written = connection.lock())
            written->cancel();
    });
}

void WebSocketChannel::answerPing(Bytes payload) {
    if (!connection_)
        return;
    // Dispatch runs the handler at once when the caller is already on this strand and queues it
    // otherwise; either way the pong state is touched there alone.
    asio::dispatch(connection_->strand(), [self = shared_from_this(), payload = std::move(payload)]() mutable {
        if (self->closeFrameQueued_)
            return;
        if (self->pongInFlight_) {
            // Overwrites an older waiting payload, so a flood of pings costs one stored payload,
            // not a growing queue.
            self->pendingPong_ = std::move(payload);
            return;
        }
        self->writePong(std::move(payload));
    });
}

// Requires that no pong is in flight; both callers see to that. The completion ignores errors and
// calls pongWritten regardless, since a flag left set would hold back later pongs.
void WebSocketChannel::writePong(Bytes payload) {
    pongInFlight_ = true;
    std::weak_ptr<WebSocketChannel> weak = weak_from_this();
    connection_->send(WebSocketFrameCodec::encode(WebSocketOpcode::pong, payload),
                      [weak](std::optional<NetworkError>) {
                          if (auto self = weak.lock())
                              self->pongWritten();
                      });
}

void WebSocketChannel::pongWritten() {
    pongInFlight_ = false;
    if (pendingPong_ && !closeFrameQueued_) {
        Bytes next = std::move(*pendingPong_);
        // Moving the bytes out leaves the optional engaged. Without the reset, each completion
        // would find a pending pong again and send another, empty one, without end.
        pendingPong_.reset();
        writePong(std::move(next));
    }
}

} // namespace orvant
