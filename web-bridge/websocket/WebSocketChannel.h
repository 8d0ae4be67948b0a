#pragma once

#include "platform/network/Connection.h"
#include "platform/runtime/OVAsyncStream.h"
#include "protocol/WebSocketFrameInfo.h"
#include "web-bridge/http/WebServerLimits.h"
#include "web-bridge/websocket/WebSocketMessage.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// The one object through which a browser session talks to one browser. A real channel wraps an upgraded
// connection of the HTTPS server; a virtual one (a relay session) has no connection and sends through
// the closures its creator gives it. Every operation may be called from any thread.
//
// Awaited sends return once the network (or the creator's closure) has taken the message and report its
// failure; fast sends return at once and count as in flight until done, the only back-pressure the
// session layer reads. On a real channel every write, the close frame included, is issued in call order
// from the connection's strand, and nothing is written after the close frame.
class WebSocketChannel : public std::enable_shared_from_this<WebSocketChannel> {
public:
    using MessageStream = OVAsyncThrowingStream<WebSocketMessage>;

    // The closures of a virtual channel; any may be left empty (see each operation for what then
    // happens). All may be called from any thread.
    struct VirtualOperations {
        std::function<asio::awaitable<void>(std::string)> sendText;
        std::function<void(std::string)> sendFastText;
        std::function<asio::awaitable<void>(Bytes)> sendBinary;
        std::function<void(Bytes, WebSocketFrameInfo)> sendFastBinary;
        std::function<int()> inFlightSends;
        // Bytes of fast sends not yet taken; empty: the creator's own queue bounds them.
        std::function<std::uint64_t()> inFlightBytes;
        std::function<void()> onClose;
        std::function<void(std::string)> onCloseWithReason; // preferred over onClose
    };

    // A virtual channel over a stream its creator makes and feeds.
    static std::shared_ptr<WebSocketChannel> makeVirtual(MessageStream::Continuation continuation,
                                                         std::shared_ptr<MessageStream> stream,
                                                         VirtualOperations operations);
    // A real channel over an upgraded connection; the server feeds the stream. `limits` gives its close
    // backlog.
    static std::shared_ptr<WebSocketChannel> makeReal(std::shared_ptr<Connection> connection,
                                                      MessageStream::Continuation continuation,
                                                      std::shared_ptr<MessageStream> stream,
                                                      const WebServerLimits& limits);

    WebSocketChannel(const WebSocketChannel&) = delete;
    WebSocketChannel& operator=(const WebSocketChannel&) = delete;

    // A random UUID in upper-case text, the session layer's key for the client.
    const std::string& id() const { return id_; }
    // The messages from the browser, in order; ends when the channel closes or the connection ends.
    const std::shared_ptr<MessageStream>& incoming() const { return incoming_; }
    bool isClosed() const;
    bool isVirtual() const { return connection_ == nullptr; }
    // The virtual channel's own count when it has one, else the fast sends not yet completed.
    int currentInFlightSends() const;
    // The bytes of those sends (a virtual channel answers from its closure, else 0).
    std::uint64_t currentInFlightBytes() const;

    // The session has logged in: frames up to the limits' full payload are accepted from now on.
    void markAuthenticated() { authenticated_.store(true); }
    bool isAuthenticated() const { return authenticated_.load(); }
    // The session is checking a login: the server no longer counts the channel as idle, so never closes
    // it to make room for other connections.
    void markLoggingIn() { loggingIn_.store(true); }
    bool isLoggingIn() const { return loggingIn_.load(); }

    // Virtual: the creator's awaited closure. Real: one frame; fails with WebSocketFrameError
    // invalidOpcode(0) once closed and with WebSocketChannelError when the network fails, which leaves the
    // channel open. A virtual channel without the closure sends nothing and succeeds.
    asio::awaitable<void> send(std::string text);
    asio::awaitable<void> send(Bytes binary);
    // Virtual with a text closure: the text {"type":"ping"}. Otherwise a ping frame without payload.
    asio::awaitable<void> sendPing();

    // Virtual: the fast closure, else a task around the awaited text closure whose failure is ignored.
    // Real: one frame, dropped once closed; a network failure closes the channel with "disconnect".
    void sendFast(std::string text);
    // `info` goes to a virtual channel's closure beside the bytes; a real channel has no use for it.
    void sendFast(Bytes binary, WebSocketFrameInfo info = {});
    // An already encoded frame, for a real channel; a virtual one sends nothing.
    void sendFastRaw(Bytes frame);

    // The first call marks the channel closed, hands the reason to the virtual channel's creator (or
    // writes a close frame, empty or with `status`, behind the writes already issued and then cancels the
    // connection), and ends `incoming` after the messages still buffered. Later calls do nothing. A real
    // channel with more than the limits' close backlog still unsent skips the close frame: its viewer has
    // stopped reading, so the frame would never arrive; the connection is cancelled at once.
    void close(const std::string& reason, std::optional<std::uint16_t> status = std::nullopt);

    // The reader's answer to a ping, on a real channel. One pong is in flight at a time; pings that come
    // meanwhile are answered once, with the latest payload, as RFC 6455 allows.
    void answerPing(Bytes payload);

private:
    struct Initiation;

    WebSocketChannel(std::shared_ptr<Connection> connection, MessageStream::Continuation continuation,
                     std::shared_ptr<MessageStream> stream, VirtualOperations operations,
                     std::size_t closeBacklogBytes);

    asio::awaitable<void> awaitedWrite(Bytes head, Bytes body);
    void fastWrite(Bytes head, Bytes body);
    void decrementInFlight(std::uint64_t bytes);
    // On the connection's strand.
    void writeCloseFrame(std::optional<std::uint16_t> status);
    void writePong(Bytes payload);
    void pongWritten();

    const std::string id_;
    const std::shared_ptr<MessageStream> incoming_;
    const std::shared_ptr<Connection> connection_;
    const MessageStream::Continuation continuation_;
    const VirtualOperations operations_;
    const std::size_t closeBacklogBytes_;
    std::atomic<bool> authenticated_{false};
    std::atomic<bool> loggingIn_{false};

    mutable std::mutex lock_;
    // Guarded by lock_.
    bool closed_ = false;
    int inFlightSends_ = 0;
    std::uint64_t inFlightBytes_ = 0;

    // On the connection's strand only.
    bool closeFrameQueued_ = false;
    bool pongInFlight_ = false;
    std::optional<Bytes> pendingPong_;
};

} // namespace orvant
