#pragma once

#include "platform/network/Connection.h"
#include "platform/network/ServiceAdvertiser.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Task.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

// Accepts TLS-over-TCP connections on one port, both IPv6 and IPv4 where the host has IPv6. Handlers
// run on the listener's strand; accepted connections are handed over before their TLS handshake, which
// runs when they are started. Each accepted connection runs on a context of the pool of its own choosing,
// in turn, not on the listener's. The cancelled state is reported in every case: when the listener's
// context is shut down with an accept outstanding, at once while the accept is destroyed.
class Listener : public std::enable_shared_from_this<Listener> {
public:
    using Strand = Connection::Strand;
    using StateHandler = std::function<void(const ListenerState&)>;
    using NewConnectionHandler = std::function<void(std::shared_ptr<Connection>)>;

    // Port 0 takes any free port; port() tells which once the listener is ready. A bind failure arrives
    // as the failed state. The pause after a transient accept failure is measured on `clock`.
    static std::shared_ptr<Listener> create(boost::asio::io_context& io, NetworkParameters parameters,
                                            std::uint16_t port, runtime::Clock& clock = runtime::Clock::system());

    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    // Advertised while the listener is ready; call before start().
    void setService(std::string type, std::string name, std::shared_ptr<ServiceAdvertiser> advertiser);
    void setStateHandler(StateHandler handler);
    void setNewConnectionHandler(NewConnectionHandler handler);
    // Binds the port now instead of at start(), so the caller learns at once when it is taken; none when
    // bound. Call before start(), from the creating thread.
    std::optional<NetworkError> bind();
    void start();
    void cancel();

    std::optional<std::uint16_t> port() const;
    const Strand& strand() const { return strand_; }

private:
    enum class Phase { idle, ready, ended };

    Listener(boost::asio::io_context& io, NetworkParameters parameters, std::uint16_t port, runtime::Clock& clock);

    bool bindSocket(boost::system::error_code& error);
    void accept();
    void acceptCompleted(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
    void acceptAbandoned();
    static runtime::asio::awaitable<void> acceptAfterPause(std::shared_ptr<Listener> self, std::stop_token token);
    void report(ListenerState state);
    void end(ListenerState::Kind kind, std::optional<NetworkError> error);

    NetworkParameters parameters_;
    Strand strand_;
    boost::asio::ip::tcp::acceptor acceptor_;
    runtime::Clock& clock_;
    std::uint16_t requestedPort_;
    std::atomic<int> boundPort_{-1};

    // Touched only on the strand.
    Phase phase_ = Phase::idle;
    bool bound_ = false;
    StateHandler stateHandler_;
    NewConnectionHandler newConnectionHandler_;
    std::string serviceType_;
    std::string serviceName_;
    std::shared_ptr<ServiceAdvertiser> advertiser_;
    std::unique_ptr<ServiceRegistration> registration_;
    runtime::Task pause_;
};

} // namespace orvant
