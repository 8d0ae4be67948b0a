/*
 * Opens a listening TCP socket and turns incoming sockets into connections for the owner's
 * handler. Setters, start() and cancel() pass their work to the strand, which guards the phase and
 * handlers, while bind() works directly on the calling thread. Once ready, one accept is
 * outstanding at a time: its completion hands over a connection and accepts again, pauses after a
 * transient error, or ends the listener. An ended listener stays ended, since start() acts in the
 * idle phase alone.
 */
#include "platform/network/Listener.h"
#include "platform/network/AbandonableCompletion.h"

#include "platform/runtime/Runtime.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <cerrno>
#include <functional>

namespace orvant {

namespace {

// Running out of descriptors or buffers, or a peer that gave up while queued, says nothing about the
// listening socket: accepting goes on after a short pause.
bool isTransient(const boost::system::error_code& error) {
    // Errno values mean something in the system category alone; the same number elsewhere is
    // another error. Success has value 0 and falls through to false.
    if (error.category() != boost::system::system_category())
        return false;
    switch (error.value()) {
    case EMFILE:
    case ENFILE:
    case ENOBUFS:
    case ENOMEM:
    case ECONNABORTED:
        return true;
    default:
        return false;
    }
}

// Retrying at once would spin while the shortage lasts; this limits it to about ten attempts a
// second.
constexpr auto transientPause = std::chrono::milliseconds(100);

} // namespace

std::shared_ptr<Listener> Listener::create(boost::asio::io_context& io, NetworkParameters parameters,
                                           std::uint16_t port, runtime::Clock& clock) {
    // The constructor is private, so std::make_shared cannot reach it.
    return std::shared_ptr<Listener>(new Listener(io, std::move(parameters), port, clock));
}

Listener::Listener(boost::asio::io_context& io, NetworkParameters parameters, std::uint16_t port,
                   runtime::Clock& clock)
    : parameters_(std::move(parameters))
    , strand_(boost::asio::make_strand(io.get_executor()))
    , acceptor_(strand_)
    , clock_(clock)
    , requestedPort_(port) {}

void Listener::setService(std::string type, std::string name, std::shared_ptr<ServiceAdvertiser> advertiser) {
    // Runs inline when already on the strand, otherwise it is queued; the captured self keeps the
    // listener alive until then.
    boost::asio::dispatch(strand_, [self = shared_from_this(), type = std::move(type), name = std::move(name),
                                    advertiser = std::move(advertiser)]() mutable {
        self->serviceType_ = std::move(type);
        self->serviceName_ = std::move(name);
        self->advertiser_ = std::move(advertiser);
    });
}

void Listener::setStateHandler(StateHandler handler) {
    boost::asio::dispatch(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->stateHandler_ = std::move(handler);
    });
}

void Listener::setNewConnectionHandler(NewConnectionHandler handler) {
    boost::asio::dispatch(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->newConnectionHandler_ = std::move(handler);
    });
}

std::optional<std::uint16_t> Listener::port() const {
    // Held as an int so that -1 can mean not bound yet while 0 to 65535 all fit; atomic because
    // callers may be off the strand.
    int port = boundPort_.load();
    if (port < 0)
        return std::nullopt;
    return static_cast<std::uint16_t>(port);
}

std::optional<NetworkError> Listener::bind() {
    boost::system::error_code error;
    if (!bindSocket(error)) {
        boost::system::error_code ignored;
        // Closing lets a later start() open the acceptor afresh. The separate error code keeps the
        // bind error from being overwritten.
        acceptor_.close(ignored);
        return NetworkError::from(error);
    }
    return std::nullopt;
}

bool Listener::bindSocket(boost::system::error_code& error) {
    // After a successful bind(), start() comes through here again and must not reopen the socket.
    if (bound_)
        return true;
    using boost::asio::ip::tcp;
    acceptor_.open(tcp::v6(), error);
    if (!error) {
        // Must be set before binding: it lets the one IPv6 socket take IPv4 peers too.
        acceptor_.set_option(boost::asio::ip::v6_only(false), error);
        if (!error)
            acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor_.bind(tcp::endpoint(tcp::v6(), requestedPort_), error);
        // The host knows IPv6 but has no usable address for it. Closing the acceptor sends control
        // to the IPv4 branch below.
        if (error == boost::system::errc::address_not_available ||
            error == boost::asio::error::address_family_not_supported) {
            boost::system::error_code ignored;
            acceptor_.close(ignored);
        } else if (error) {
            // Other errors, such as a port already taken, are final and do not fall back to IPv4.
            return false;
        }
    }
    if (!acceptor_.is_open()) {
        // No IPv6 on this host.
        acceptor_.open(tcp::v4(), error);
        if (!error)
            acceptor_.set_option(tcp::acceptor::reuse_address(true), error);
        if (!error)
            acceptor_.bind(tcp::endpoint(tcp::v4(), requestedPort_), error);
        if (error)
            return false;
    }
    acceptor_.listen(boost::asio::socket_base::max_listen_connections, error);
    // Set after listen succeeds, so a failure at any step leaves the listener unbound.
    bound_ = !error;
    if (bound_) {
        boost::system::error_code ignored;
        // With requested port 0 the system picks one, so the number is read back from the socket.
        boundPort_.store(acceptor_.local_endpoint(ignored).port());
    }
    return bound_;
}

void Listener::start() {
    boost::asio::dispatch(strand_, [self = shared_from_this()] {
        if (self->phase_ != Phase::idle)
            return;
        boost::system::error_code error;
        if (!self->bindSocket(error)) {
            self->end(ListenerState::Kind::failed, NetworkError::from(error));
            return;
        }
        // Must precede accept(), because completions outside the ready phase are dropped.
        self->phase_ = Phase::ready;
        std::uint16_t port = self->acceptor_.local_endpoint(error).port();
        self->boundPort_.store(port);
        if (self->advertiser_)
            self->registration_ = self->advertiser_->advertise(self->serviceType_, self->serviceName_, port);
        // The handler is posted, so it runs after this block, when the first accept is already
        // outstanding.
        self->report({ListenerState::Kind::ready, std::nullopt});
        self->accept();
    });
}

void Listener::accept() {
    // Each accepted connection takes the next context of the pool; what serves it is then bound there.
    Strand connectionStrand = runtime::makeStrand(runtime::nextExecutor());
    // Abandoned, the accept reports the listener cancelled: whoever waits for its connections hears the end.
    acceptor_.async_accept(connectionStrand,
                           abandonableCompletion<&Listener::acceptAbandoned>(
                               shared_from_this(), [](Listener& listener, const boost::system::error_code& error,
                                                      boost::asio::ip::tcp::socket socket) {
                                   listener.acceptCompleted(error, std::move(socket));
                               }));
}

void Listener::acceptCompleted(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket) {
    // end() closes the acceptor, which completes the pending accept with an error; this check
    // keeps that from being reported as a failure.
    if (phase_ != Phase::ready)
        return;
    if (isTransient(error)) {
        // The bound shared pointer keeps the listener alive through the pause.
        runtime::Task::Body pause = std::bind_front(&Listener::acceptAfterPause, shared_from_this());
        pause_ = runtime::Task::spawn(strand_, std::move(pause));
        return;
    }
    if (error) {
        end(ListenerState::Kind::failed, NetworkError::from(error));
        return;
    }
    auto connection = Connection::accepted(std::move(socket), parameters_);
    if (newConnectionHandler_)
        newConnectionHandler_(std::move(connection));
    else
        connection->cancel();
    accept();
}

void Listener::acceptAbandoned() {
    // Nothing runs on the strand any more: the context is being shut down, so the state is told at once.
    if (phase_ == Phase::ended)
        return;
    // Set before the handler is called, so a later end() returns early and the cancelled state is
    // not reported twice.
    phase_ = Phase::ended;
    registration_.reset();
    if (stateHandler_)
        stateHandler_({ListenerState::Kind::cancelled, std::nullopt});
}

runtime::asio::awaitable<void> Listener::acceptAfterPause(std::shared_ptr<Listener> self, std::stop_token token) {
    co_await self->clock_.sleep(transientPause, token);
    // The listener may have ended during the sleep, so the phase is checked again before touching
    // the acceptor.
    if (self->phase_ == Phase::ready)
        self->accept();
}

void Listener::report(ListenerState state) {
    if (!stateHandler_)
        return;
    // Takes a copy of the handler, so replacing it later does not affect a state already queued.
    // Posting keeps the handler from running inside the caller.
    boost::asio::post(strand_, [handler = stateHandler_, state = std::move(state)] { handler(state); });
}

void Listener::end(ListenerState::Kind kind, std::optional<NetworkError> error) {
    if (phase_ == Phase::ended)
        return;
    // The first end wins: a cancel() after a failure reports nothing more.
    phase_ = Phase::ended;
    boost::system::error_code ignored;
    acceptor_.close(ignored);
    pause_.cancel();
    registration_.reset();
    report({kind, std::move(error)});
}

void Listener::cancel() {
    boost::asio::dispatch(
        strand_, [self = shared_from_this()] { self->end(ListenerState::Kind::cancelled, std::nullopt); });
}

} // namespace orvant
