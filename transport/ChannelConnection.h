#pragma once

#include "platform/network/Connection.h"
#include "platform/runtime/OVAsyncStream.h"
#include "platform/runtime/Runtime.h"

#include <atomic>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace orvant {

// One native channel over one network connection: cuts the received bytes into elements (control frames
// or media packets) for a single consumer, sends encoded elements and reports readiness. `Channel`
// supplies the element, its decoder, the limits and the texts. The connection's strand is this object's
// queue: its flags and decoder are touched only there. Releasing the object cancels the connection, so
// no socket outlives its owner.
//
// A connection a listener accepts starts capped: until its peer has logged in (the owner calls
// `loggedIn()`), every byte it receives counts, and reaching `preLoginByteLimit` ends it with
// receiveBufferOverflow. Reads never ask for more than the cap leaves, so a stranger, in its handshake or
// still waiting in the listener's queue, never makes the host hold more than that, whatever frame sizes it
// announces. After login the channel's own limits apply.
template <class Channel>
class ChannelConnection : public std::enable_shared_from_this<ChannelConnection<Channel>> {
public:
    using Element = typename Channel::Element;
    using ElementStream = OVAsyncThrowingStream<Element>;
    using ReadinessStream = OVAsyncThrowingStream<runtime::Unit>;

    using Derived = typename Channel::Connection;

    // Far above every message a peer sends before it has logged in.
    static constexpr std::size_t preLoginByteLimit = 64 * 1024;

    // Wraps a connection a listener accepted, or any other not yet started.
    static std::shared_ptr<Derived> create(std::shared_ptr<Connection> connection, std::string queueLabel);
    // Viewer side: a new connection to host and port.
    static std::shared_ptr<Derived> create(std::string host, std::uint16_t port, NetworkParameters parameters,
                                           boost::asio::io_context& io = runtime::nextContext());

    ChannelConnection(const ChannelConnection&) = delete;
    ChannelConnection& operator=(const ChannelConnection&) = delete;
    virtual ~ChannelConnection();

    void start();
    // Before start(): holds the connection to preLoginByteLimit until loggedIn().
    void capUntilLogin();
    // Lifts the cap, from any thread.
    void loggedIn();
    // The bytes received while capped; what the connection holds of a peer that has not logged in is at
    // most this.
    std::size_t preLoginByteCount() const { return preLoginBytes_->load(); }
    // Hands the encoded element to the network as one message; throws connectionFailed with the network's
    // text when it fails. Does not look at whether the channel has ended.
    asio::awaitable<void> send(Element element);
    // Viewer side: the first readiness, or connectionFailed with the channel's time-out text.
    asio::awaitable<void> waitUntilReady(double timeoutSeconds, std::stop_token token = {});
    void cancel();

    const std::string& queueLabel() const { return queueLabel_; }
    // The peer's address as text on an accepted connection (what the host counts strangers by), the host
    // connected to on an outgoing one.
    const std::string& peerHost() const { return connection_->host(); }
    const Connection::Strand& queue() const { return connection_->strand(); }

protected:
    ChannelConnection(std::shared_ptr<Connection> connection, std::string queueLabel);

    const std::shared_ptr<ElementStream>& elements() const { return elements_; }
    const std::shared_ptr<Connection>& connection() const { return connection_; }

private:
    void handle(const ConnectionState& state);
    void receiveNext();
    void received(Connection::Bytes data, bool isComplete, std::optional<NetworkError> error);
    void end(std::exception_ptr error);
    void endReadiness(std::exception_ptr error);

    std::shared_ptr<ElementStream> elements_;
    typename ElementStream::Continuation continuation_;
    std::shared_ptr<Connection> connection_;
    std::string queueLabel_;
    std::shared_ptr<ReadinessStream> readiness_;
    typename ReadinessStream::Continuation readinessContinuation_;

    // Set by cancel() on the caller's thread; shared with readiness waits that may outlive the object.
    std::shared_ptr<std::atomic<bool>> cancelRequested_ = std::make_shared<std::atomic<bool>>(false);
    std::atomic<bool> capped_ = false;
    // Shared so that the count stays readable after the connection is released.
    std::shared_ptr<std::atomic<std::size_t>> preLoginBytes_ = std::make_shared<std::atomic<std::size_t>>(0);

    // On the queue only.
    typename Channel::Decoder decoder_;
    bool receiveStarted_ = false;
    bool finished_ = false;
    bool readinessFinished_ = false;
};

} // namespace orvant
