#pragma once

#include "platform/network/ConnectionState.h"
#include "platform/network/NetworkParameters.h"
#include "platform/runtime/Task.h"

#include <array>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvant {

// One TLS-over-TCP connection, or plain TCP when the parameters carry no TLS. Every handler runs on the
// connection's own strand, never inline from the call that caused it, and every public operation may be
// called from any thread. An accepted connection becomes ready after its TLS handshake (at once when plain).
// A receive handler is called once in every case: when the connection's context is shut down with the
// read outstanding, it is called (as cancelled) while the read is destroyed, so that whatever waits on its
// owner is let go then instead of keeping the owner, and with it this connection, alive for ever. Send
// handlers are called once in every case too, the same way when the context is shut down with a write out,
// and so is everything that waits for a TLS handshake the shut-down interrupts.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    using Strand = boost::asio::strand<boost::asio::io_context::executor_type>;
    using Bytes = std::vector<std::uint8_t>;
    using StateHandler = std::function<void(const ConnectionState&)>;
    // Data (possibly empty), whether the peer ended the stream, and the error of the read, if any.
    using ReceiveHandler =
        std::function<void(Bytes data, bool isComplete, std::optional<NetworkError> error)>;
    using SendHandler = std::function<void(std::optional<NetworkError> error)>;

    // An outgoing connection to host and port; nothing happens before start().
    static std::shared_ptr<Connection> create(boost::asio::io_context& io, std::string host,
                                              std::uint16_t port, NetworkParameters parameters);
    // A connection whose TCP socket a listener accepted onto a strand of its own; start() runs the server
    // side of the handshake.
    static std::shared_ptr<Connection> accepted(boost::asio::ip::tcp::socket socket,
                                                NetworkParameters parameters);

    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    ~Connection();

    // The strand every handler of this connection runs on.
    const Strand& strand() const { return strand_; }

    void setStateHandler(StateHandler handler);
    void start();
    // One read of at least `minimum` and at most `maximum` bytes; one outstanding at a time. Before the
    // connection is ready it waits for readiness.
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler);
    // Sends one whole message; the handler runs once the bytes are taken. Sends go out in call order.
    void send(Bytes content, SendHandler handler);
    // The same for a message of a head and a body, written back to back without joining them first, so a
    // large body is never copied behind its head.
    void send(Bytes head, Bytes body, SendHandler handler);
    // Ends the connection at any time: the peer still gets every byte already handed over, then the end of
    // the stream. The cancelled state follows asynchronously.
    void cancel();

    // On the strand: the peer's address and our own once connected, and the host the connection was made for.
    std::optional<boost::asio::ip::tcp::endpoint> remoteEndpoint() const { return remote_; }
    std::optional<boost::asio::ip::tcp::endpoint> localEndpoint() const { return local_; }
    const std::string& host() const { return host_; }
    std::uint16_t port() const { return port_; }

    // On the strand: the bytes handed to send() that the network has not taken yet, the message being
    // written included.
    std::size_t unsentBytes() const { return unsentBytes_; }

    // The socket, for inspecting its options.
    int nativeHandle() { return socket().native_handle(); }

private:
    enum class Phase { idle, preparing, ready, ended };
    struct PendingSend {
        Bytes head;
        Bytes body;
        SendHandler handler;
    };
    struct WriteProgress;
    struct PendingReceive {
        std::size_t minimum = 1;
        std::size_t maximum = 1;
        ReceiveHandler handler;
        Bytes data;
    };

    Connection(boost::asio::ip::tcp::socket socket, NetworkParameters parameters, std::string host,
               std::uint16_t port, bool isAccepted);

    using TlsStream = boost::asio::ssl::stream<boost::asio::ip::tcp::socket>;
    using Stream = std::variant<boost::asio::ip::tcp::socket, TlsStream>;
    static Stream makeStream(boost::asio::ip::tcp::socket socket, const NetworkParameters& parameters);

    void report(ConnectionState state);
    void resolveAndConnect();
    void connectTo(boost::asio::ip::tcp::resolver::results_type endpoints);
    void retryAfter(const NetworkError& error);
    void handshake();
    void handshakeAbandoned();
    void becomeReady();
    void end(ConnectionState::Kind kind, std::optional<NetworkError> error);
    void readSome();
    void readCompleted(const boost::system::error_code& error, std::size_t count);
    void readAbandoned();
    void writeNext();
    void writeCompleted(const boost::system::error_code& error);
    void writeAbandoned();
    void watchWrites();
    static runtime::asio::awaitable<void> endStalledWrites(std::weak_ptr<Connection> weak, std::stop_token token);
    void applyTcpOptions();
    void closeSocket();
    boost::asio::ip::tcp::socket& socket();
    void noteEndpoints();
    void discardInputUntilTheEnd(std::shared_ptr<std::array<std::uint8_t, 4096>> scratch);
    void finishClosing();

    NetworkParameters parameters_;
    Strand strand_;
    Stream stream_;
    boost::asio::ip::tcp::resolver resolver_;
    boost::asio::steady_timer deadline_;
    boost::asio::steady_timer retry_;
    boost::asio::steady_timer linger_;
    std::string host_;
    std::uint16_t port_;
    bool isAccepted_;

    // Touched only on the strand.
    Phase phase_ = Phase::idle;
    StateHandler stateHandler_;
    std::optional<boost::asio::ip::tcp::endpoint> remote_;
    std::optional<boost::asio::ip::tcp::endpoint> local_;
    std::optional<PendingReceive> receive_;
    std::vector<std::uint8_t> readBuffer_;
    bool reading_ = false;
    std::deque<PendingSend> sends_;
    std::size_t unsentBytes_ = 0;
    bool writing_ = false;
    runtime::Clock::TimePoint lastWriteProgress_;
    runtime::Task writeWatch_;
};

} // namespace orvant
