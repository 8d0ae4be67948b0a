#include "platform/network/Connection.h"
#include "platform/network/AbandonableCompletion.h"

#include <array>
#include <boost/asio/connect.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/write.hpp>
#include <cassert>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <stdexcept>
#include <sys/socket.h>

namespace orvant {

namespace {

// How long a closing socket waits for the peer to end its side too.
constexpr std::chrono::seconds lingerLimit{2};

NetworkError cancelledError() {
    return NetworkError::from(boost::asio::error::operation_aborted);
}

bool isEndOfStream(const boost::system::error_code& error) {
    // A peer that closes its socket without a TLS close_notify still ends the stream: every message on
    // these channels delimits itself, so a cut-off tail is caught by the framing, not by TLS.
    return error == boost::asio::error::eof || error == boost::asio::ssl::error::stream_truncated;
}

} // namespace

std::shared_ptr<Connection> Connection::create(boost::asio::io_context& io, std::string host,
                                               std::uint16_t port, NetworkParameters parameters) {
    Strand strand = boost::asio::make_strand(io.get_executor());
    boost::asio::ip::tcp::socket socket(strand);
    return std::shared_ptr<Connection>(
        new Connection(std::move(socket), std::move(parameters), std::move(host), port, false));
}

std::shared_ptr<Connection> Connection::accepted(boost::asio::ip::tcp::socket socket,
                                                 NetworkParameters parameters) {
    if (!socket.get_executor().target<Strand>())
        throw std::invalid_argument("an accepted socket must run on a strand");
    boost::system::error_code error;
    auto peer = socket.remote_endpoint(error);
    std::string host = error ? std::string() : peer.address().to_string();
    std::uint16_t port = error ? 0 : peer.port();
    auto connection = std::shared_ptr<Connection>(
        new Connection(std::move(socket), std::move(parameters), host, port, true));
    if (!error)
        connection->remote_ = peer;
    return connection;
}

Connection::Connection(boost::asio::ip::tcp::socket socket, NetworkParameters parameters, std::string host,
                       std::uint16_t port, bool isAccepted)
    : parameters_(std::move(parameters))
    , strand_(*socket.get_executor().target<Strand>())
    , stream_(makeStream(std::move(socket), parameters_))
    , resolver_(strand_)
    , deadline_(strand_)
    , retry_(strand_)
    , linger_(strand_)
    , host_(std::move(host))
    , port_(port)
    , isAccepted_(isAccepted) {}

Connection::~Connection() = default;

Connection::Stream Connection::makeStream(boost::asio::ip::tcp::socket socket,
                                          const NetworkParameters& parameters) {
    if (parameters.tls)
        return Stream(std::in_place_type<TlsStream>, std::move(socket), parameters.tls->context());
    return Stream(std::in_place_type<boost::asio::ip::tcp::socket>, std::move(socket));
}

boost::asio::ip::tcp::socket& Connection::socket() {
    if (auto* tls = std::get_if<TlsStream>(&stream_))
        return tls->next_layer();
    return std::get<boost::asio::ip::tcp::socket>(stream_);
}

void Connection::noteEndpoints() {
    boost::system::error_code error;
    auto local = socket().local_endpoint(error);
    if (!error)
        local_ = local;
    auto remote = socket().remote_endpoint(error);
    if (!error)
        remote_ = remote;
}

void Connection::setStateHandler(StateHandler handler) {
    boost::asio::dispatch(strand_, [self = shared_from_this(), handler = std::move(handler)]() mutable {
        self->stateHandler_ = std::move(handler);
    });
}

void Connection::report(ConnectionState state) {
    if (!stateHandler_)
        return;
    boost::asio::post(strand_, [handler = stateHandler_, state = std::move(state)] { handler(state); });
}

void Connection::start() {
    boost::asio::dispatch(strand_, [self = shared_from_this()] {
        if (self->phase_ != Phase::idle)
            return;
        self->phase_ = Phase::preparing;
        self->report({ConnectionState::Kind::preparing, std::nullopt});
        self->deadline_.expires_after(self->parameters_.tcp.connectionTimeout);
        self->deadline_.async_wait([self](const boost::system::error_code& error) {
            if (!error && self->phase_ == Phase::preparing)
                self->end(ConnectionState::Kind::failed, NetworkError::from(boost::asio::error::timed_out));
        });
        if (self->isAccepted_) {
            self->noteEndpoints();
            self->applyTcpOptions();
            self->handshake();
        } else {
            self->resolveAndConnect();
        }
    });
}

void Connection::resolveAndConnect() {
    resolver_.async_resolve(
        host_, std::to_string(port_),
        [self = shared_from_this()](const boost::system::error_code& error,
                                    boost::asio::ip::tcp::resolver::results_type results) {
            if (self->phase_ != Phase::preparing)
                return;
            if (error)
                self->retryAfter(NetworkError::from(error));
            else
                self->connectTo(std::move(results));
        });
}

void Connection::connectTo(boost::asio::ip::tcp::resolver::results_type endpoints) {
    boost::asio::async_connect(socket(), endpoints,
                               [self = shared_from_this()](const boost::system::error_code& error,
                                                           const boost::asio::ip::tcp::endpoint& endpoint) {
                                   if (self->phase_ != Phase::preparing)
                                       return;
                                   if (error) {
                                       self->retryAfter(NetworkError::from(error));
                                       return;
                                   }
                                   self->remote_ = endpoint;
                                   self->noteEndpoints();
                                   self->applyTcpOptions();
                                   boost::system::error_code notAnAddress;
                                   boost::asio::ip::make_address(self->host_, notAnAddress);
                                   auto* tls = std::get_if<TlsStream>(&self->stream_);
                                   if (notAnAddress && tls)
                                       SSL_set_tlsext_host_name(tls->native_handle(), self->host_.c_str());
                                   self->handshake();
                               });
}

void Connection::retryAfter(const NetworkError& error) {
    // A refused or unreachable peer is waited for until the connection deadline ends the attempt.
    report({ConnectionState::Kind::waiting, error});
    retry_.expires_after(std::chrono::seconds(1));
    retry_.async_wait([self = shared_from_this()](const boost::system::error_code& waitError) {
        if (!waitError && self->phase_ == Phase::preparing)
            self->resolveAndConnect();
    });
}

void Connection::handshake() {
    auto* tls = std::get_if<TlsStream>(&stream_);
    if (!tls) {
        becomeReady();
        return;
    }
    auto side = isAccepted_ ? boost::asio::ssl::stream_base::server : boost::asio::ssl::stream_base::client;
    // Abandoned, the handshake ends the connection as cancelled: whoever waits for its readiness or its
    // first bytes is let go.
    tls->async_handshake(side, abandonableCompletion<&Connection::handshakeAbandoned>(
                                   shared_from_this(), [](Connection& connection, const boost::system::error_code& error) {
                                       if (connection.phase_ != Phase::preparing)
                                           return;
                                       if (error)
                                           connection.end(ConnectionState::Kind::failed, NetworkError::from(error));
                                       else
                                           connection.becomeReady();
                                   }));
}

void Connection::handshakeAbandoned() {
    // Nothing runs on the strand any more: the context is being shut down, so everyone is told at once.
    if (phase_ != Phase::preparing)
        return;
    phase_ = Phase::ended;
    if (receive_) {
        PendingReceive done = std::move(*receive_);
        receive_.reset();
        done.handler({}, false, cancelledError());
    }
    writeAbandoned();
    if (stateHandler_)
        stateHandler_({ConnectionState::Kind::cancelled, std::nullopt});
}

void Connection::becomeReady() {
    deadline_.cancel();
    phase_ = Phase::ready;
    report({ConnectionState::Kind::ready, std::nullopt});
    if (receive_ && !reading_)
        readSome();
    writeNext();
}

void Connection::applyTcpOptions() {
    auto& socket = this->socket();
    const TcpOptions& tcp = parameters_.tcp;
    boost::system::error_code ignored;
    socket.set_option(boost::asio::ip::tcp::no_delay(tcp.noDelay), ignored);
    socket.set_option(boost::asio::socket_base::keep_alive(tcp.enableKeepalive), ignored);
    if (tcp.enableKeepalive) {
        int fd = socket.native_handle();
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &tcp.keepaliveIdleSeconds, sizeof(int));
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &tcp.keepaliveIntervalSeconds, sizeof(int));
        setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &tcp.keepaliveCount, sizeof(int));
    }
}

void Connection::end(ConnectionState::Kind kind, std::optional<NetworkError> error) {
    if (phase_ == Phase::ended)
        return;
    phase_ = Phase::ended;
    writeWatch_.cancel();
    deadline_.cancel();
    retry_.cancel();
    resolver_.cancel();
    closeSocket();
    // The write in flight, if any, completes by itself with the abort; the rest never started.
    std::size_t firstQueued = writing_ ? 1 : 0;
    while (sends_.size() > firstQueued) {
        unsentBytes_ -= sends_.back().head.size() + sends_.back().body.size();
        boost::asio::post(strand_,
                          [handler = std::move(sends_.back().handler)] { handler(cancelledError()); });
        sends_.pop_back();
    }
    if (receive_ && !reading_) {
        boost::asio::post(strand_,
                          [handler = std::move(receive_->handler)] { handler({}, false, cancelledError()); });
        receive_.reset();
    }
    report({kind, std::move(error)});
}

void Connection::closeSocket() {
    auto& socket = this->socket();
    if (!socket.is_open())
        return;
    boost::system::error_code ignored;
    // Pending reads and writes end as aborted before anything else can complete them.
    socket.cancel(ignored);
    // Input that arrives once the socket is closed (TLS session tickets still on their way, say) makes the
    // kernel reset the connection and throw away what was sent but not yet delivered. So only the sending
    // side ends here, after every byte already handed over, and the socket reads and drops input until the
    // peer ends too, or closes after a short linger at the latest.
    socket.shutdown(boost::asio::socket_base::shutdown_send, ignored);
    linger_.expires_after(lingerLimit);
    linger_.async_wait([self = shared_from_this()](const boost::system::error_code& error) {
        if (!error)
            self->finishClosing();
    });
    discardInputUntilTheEnd(std::make_shared<std::array<std::uint8_t, 4096>>());
}

void Connection::discardInputUntilTheEnd(std::shared_ptr<std::array<std::uint8_t, 4096>> scratch) {
    // The TCP socket itself: what the peer still sends is dropped without being decrypted.
    socket().async_read_some(
        boost::asio::buffer(*scratch),
        [self = shared_from_this(), scratch](const boost::system::error_code& error, std::size_t) {
            if (error) {
                self->finishClosing();
                return;
            }
            self->discardInputUntilTheEnd(scratch);
        });
}

void Connection::finishClosing() {
    boost::system::error_code ignored;
    linger_.cancel();
    socket().close(ignored);
}

void Connection::cancel() {
    boost::asio::dispatch(
        strand_, [self = shared_from_this()] { self->end(ConnectionState::Kind::cancelled, std::nullopt); });
}

void Connection::receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) {
    assert(minimum >= 1 && minimum <= maximum);
    boost::asio::dispatch(
        strand_, [self = shared_from_this(), minimum, maximum, handler = std::move(handler)]() mutable {
            assert(!self->receive_);
            if (self->phase_ == Phase::ended) {
                boost::asio::post(self->strand_,
                                  [handler = std::move(handler)] { handler({}, false, cancelledError()); });
                return;
            }
            self->receive_ = PendingReceive{minimum, maximum, std::move(handler), {}};
            if (self->phase_ == Phase::ready)
                self->readSome();
        });
}

void Connection::readSome() {
    reading_ = true;
    PendingReceive& pending = *receive_;
    std::size_t wanted = pending.maximum - pending.data.size();
    // One read is outstanding at a time, so one buffer serves them all, without clearing it each time.
    if (readBuffer_.size() < wanted)
        readBuffer_.resize(wanted);
    auto buffer = boost::asio::buffer(readBuffer_.data(), wanted);
    std::visit([&](auto& stream) { stream.async_read_some(
            buffer, abandonableCompletion<&Connection::readAbandoned>(
                        shared_from_this(), [](Connection& connection, const boost::system::error_code& error,
                                               std::size_t count) { connection.readCompleted(error, count); })); }, stream_);
}

void Connection::readCompleted(const boost::system::error_code& error, std::size_t count) {
    reading_ = false;
    PendingReceive done = std::move(*receive_);
    receive_.reset();
    done.data.insert(done.data.end(), readBuffer_.begin(), readBuffer_.begin() + static_cast<std::ptrdiff_t>(count));
    bool complete = isEndOfStream(error);
    if (!error && done.data.size() < done.minimum && phase_ == Phase::ready) {
        receive_ = std::move(done);
        readSome();
        return;
    }
    std::optional<NetworkError> failure;
    if (error && !complete)
        failure = phase_ == Phase::ended ? cancelledError() : NetworkError::from(error);
    done.handler(std::move(done.data), complete, failure);
    if (failure)
        end(ConnectionState::Kind::failed, failure);
}

void Connection::readAbandoned() {
    // Nothing runs on the strand any more: the context is being shut down.
    reading_ = false;
    PendingReceive done = std::move(*receive_);
    receive_.reset();
    done.handler(std::move(done.data), false, cancelledError());
}

void Connection::send(Bytes content, SendHandler handler) {
    send(std::move(content), Bytes(), std::move(handler));
}

void Connection::send(Bytes head, Bytes body, SendHandler handler) {
    boost::asio::dispatch(strand_, [self = shared_from_this(), head = std::move(head), body = std::move(body),
                                    handler = std::move(handler)]() mutable {
        if (self->phase_ == Phase::ended) {
            boost::asio::post(self->strand_, [handler = std::move(handler)] { handler(cancelledError()); });
            return;
        }
        self->unsentBytes_ += head.size() + body.size();
        self->sends_.push_back({std::move(head), std::move(body), std::move(handler)});
        self->writeNext();
    });
}

// Asked before every partial write of a message: each one the network took counts as progress.
struct Connection::WriteProgress {
    // The write's completion holds the connection while this is asked.
    Connection* connection;
    std::size_t operator()(const boost::system::error_code& error, std::size_t transferred) const {
        connection->lastWriteProgress_ = connection->parameters_.clock->now();
        return boost::asio::transfer_all()(error, transferred);
    }
};

void Connection::writeNext() {
    if (writing_ || sends_.empty() || phase_ != Phase::ready)
        return;
    writing_ = true;
    const PendingSend& next = sends_.front();
    // TLS writes gather a short head with the start of the body into one record.
    std::array<boost::asio::const_buffer, 2> parts{boost::asio::buffer(next.head),
                                                   boost::asio::buffer(next.body)};
    lastWriteProgress_ = parameters_.clock->now();
    watchWrites();
    std::visit(
        [&](auto& stream) {
            // Abandoned, the write ends every queued send as cancelled, letting go of the coroutines waiting on
            // them (which hold the connection's owner).
            boost::asio::async_write(
                stream, parts, WriteProgress{this},
                abandonableCompletion<&Connection::writeAbandoned>(
                    shared_from_this(), [](Connection& connection, const boost::system::error_code& error,
                                           std::size_t) { connection.writeCompleted(error); }));
        },
        stream_);
}

void Connection::watchWrites() {
    if (writeWatch_.isValid() && !writeWatch_.isFinished())
        return;
    runtime::Task::Body body = std::bind_front(&Connection::endStalledWrites, weak_from_this());
    writeWatch_ = runtime::Task::spawn(strand_, std::move(body));
}

runtime::asio::awaitable<void> Connection::endStalledWrites(std::weak_ptr<Connection> weak, std::stop_token token) {
    // Not owned while it sleeps: the clock holds the sleep, and the connection holds the clock.
    runtime::Clock* clock = nullptr;
    std::chrono::nanoseconds limit{};
    if (auto self = weak.lock()) {
        clock = self->parameters_.clock.get();
        limit = self->parameters_.tcp.writeStallTimeout;
    } else {
        co_return;
    }
    std::chrono::nanoseconds wait = limit;
    while (true) {
        co_await clock->sleep(wait, token);
        auto self = weak.lock();
        // Without a write out the watch ends; the next write starts another.
        if (!self || self->phase_ != Phase::ready || !self->writing_)
            co_return;
        const auto stalled = clock->now() - self->lastWriteProgress_;
        if (stalled >= limit) {
            self->end(ConnectionState::Kind::failed, NetworkError::from(boost::asio::error::timed_out));
            co_return;
        }
        wait = limit - stalled;
    }
}

void Connection::writeCompleted(const boost::system::error_code& error) {
    writing_ = false;
    PendingSend done = std::move(sends_.front());
    sends_.pop_front();
    unsentBytes_ -= done.head.size() + done.body.size();
    if (error) {
        NetworkError failure = phase_ == Phase::ended ? cancelledError() : NetworkError::from(error);
        done.handler(failure);
        end(ConnectionState::Kind::failed, failure);
        return;
    }
    done.handler(std::nullopt);
    writeNext();
}

void Connection::writeAbandoned() {
    // Nothing runs on the strand any more: the context is being shut down.
    writing_ = false;
    std::deque<PendingSend> abandoned = std::move(sends_);
    sends_.clear();
    unsentBytes_ = 0;
    for (PendingSend& send : abandoned)
        send.handler(cancelledError());
}

} // namespace orvant
