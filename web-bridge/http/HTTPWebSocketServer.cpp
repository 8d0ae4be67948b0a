/*
 * Listens on one port and runs a coroutine per connection, which reads one request under a
 * deadline and then either answers and lingers or upgrades to a WebSocket and loops over frames.
 * The server owns the table of connections; the coroutines hold only the shared serving data, so
 * they can outlive it. A connection's standing links the two: the coroutine sets it, and admission
 * reads it to pick an idle connection to give way. Deadlines, admission and stop all end a
 * connection by cancelling it. The order of calls is create, start, stop, waitUntilDrained.
 */
#include "web-bridge/http/HTTPWebSocketServer.h"

#include "edition/AppEditionConfig.h"
#include "platform/log/Logger.h"
#include "platform/runtime/Clock.h"
#include "transport/OVTLSParameters.h"
#include "web-bridge/http/ConnectionIO.h"
#include "web-bridge/http/HTTPAnswers.h"
#include "web-bridge/http/HTTPHeadReader.h"
#include "web-bridge/http/HTTPServerError.h"
#include "web-bridge/websocket/WebSocketChannelError.h"
#include "web-bridge/websocket/WebSocketFrameCodec.h"
#include "web-bridge/websocket/WebSocketFrameError.h"

#include <atomic>
#include <charconv>
#include <condition_variable>
#include <mutex>

namespace orvant {

namespace {

constexpr std::size_t maximumReadBytes = 65536;
constexpr const char* disconnectReason = "disconnect";

const Logger& logger() {
    static constexpr Logger log("local.orvant.web", "HTTPWebSocketServer");
    return log;
}

NetworkParameters parametersFor(const std::optional<TLSIdentity>& identity, const WebServerLimits& limits) {
    NetworkParameters parameters;
    if (identity) {
        // TLS 1.2 to 1.3 with the identity, no delay, keepalive after 5 s idle every 2 s.
        parameters = OVTLSParameters::server(*identity);
        parameters.tls->setApplicationProtocols({"http/1.1"});
    }
    // Set after the TLS branch, which replaces the whole object and would lose them.
    parameters.tcp.connectionTimeout = limits.requestDeadline();
    parameters.tcp.writeStallTimeout = limits.writeStallTimeout();
    return parameters;
}

// An endpoint's address as text: IPv4 for a mapped one, IPv6 without its scope.
std::optional<std::string> addressTextOf(const std::optional<boost::asio::ip::tcp::endpoint>& endpoint) {
    if (!endpoint)
        return std::nullopt;
    boost::asio::ip::address address = endpoint->address();
    if (address.is_v6() && address.to_v6().is_v4_mapped())
        address = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, address.to_v6());
    if (address.is_v4())
        return address.to_string();
    boost::asio::ip::address_v6 v6 = address.to_v6();
    // Scope 0 drops the suffix: fe80::1%4 becomes fe80::1.
    v6.scope_id(0);
    return v6.to_string();
}

// The address a connection reached us at, as a URL host.
std::optional<std::string> ownAddressOf(const Connection& connection) {
    std::optional<std::string> address = addressTextOf(connection.localEndpoint());
    if (address && address->find(':') != std::string::npos)
        return "[" + *address + "]";
    return address;
}

// The Content-Length of a request, none when it has none; an unreadable value counts as too large.
std::optional<std::size_t> contentLengthOf(const HTTPRequest& request) {
    const std::string* value = request.header("content-length");
    if (!value)
        return std::nullopt;
    std::size_t length = 0;
    auto [end, error] = std::from_chars(value->data(), value->data() + value->size(), length);
    // The whole value must be digits: "12a" stops before its end, and "-1" or a number too big for
    // size_t gives an error. readRequest then finds the length above its body limit and gives up.
    if (error != std::errc() || end != value->data() + value->size() || value->empty())
        return std::numeric_limits<std::size_t>::max();
    return length;
}

// Cancels the connection once `delay` has passed, unless stopped first.
asio::awaitable<void> cancelAfter(std::weak_ptr<Connection> connection, std::shared_ptr<runtime::Clock> clock,
                                  std::chrono::milliseconds delay, std::stop_token stop) {
    try {
        co_await clock->sleep(delay, stop);
    } catch (const runtime::CancellationError&) {
        co_return;
    }
    // Only a weak reference is kept through the sleep, so a pending deadline does not hold a
    // finished connection; if it is gone by now, there is nothing to cancel.
    if (auto late = connection.lock())
        late->cancel();
}

// A deadline on a connection for as long as this lives.
class ConnectionDeadline {
public:
    ConnectionDeadline(const std::shared_ptr<Connection>& connection, std::shared_ptr<runtime::Clock> clock,
                       std::chrono::milliseconds delay) {
        // The timer runs on the connection's strand, as serve does, so its cancel never runs at
        // the same moment as a step of serve.
        asio::co_spawn(connection->strand(), cancelAfter(connection, std::move(clock), delay, stop_.get_token()),
                       asio::detached);
    }
    // A copy would share the stop state, and the first of the two to be destroyed would call off
    // the deadline for both.
    ConnectionDeadline(const ConnectionDeadline&) = delete;
    ConnectionDeadline& operator=(const ConnectionDeadline&) = delete;
    ~ConnectionDeadline() { stop_.request_stop(); }

private:
    std::stop_source stop_;
};

} // namespace

// How far a connection has come, as its admission sees it. Set by the connection's task; read by the
// server under its table's lock (the order: the table's lock, then this one).
class detail::WebConnectionStanding {
public:
    // As admission uses them: an idle connection can be closed for a newcomer, a busy one takes up
    // room but stays, and a logged-in one is not counted at all.
    enum class Stage { idle, busy, loggedIn };
    enum class Phase { awaitingRequest, answering, lingering, upgraded };

    void enter(Phase phase) { phase_.store(phase); }
    void upgraded(const std::shared_ptr<WebSocketChannel>& channel) {
        {
            std::lock_guard guard(lock_);
            channel_ = channel;
        }
        // Stored after the channel, so whoever reads this phase finds the channel set. The other
        // way round, stage() could meet an empty pointer and report a fresh upgrade as idle.
        phase_.store(Phase::upgraded);
    }

    // The phase alone decides until the upgrade. After it the channel is asked on each call, so a
    // login moves the connection from idle through busy to loggedIn without anything being set
    // here.
    Stage stage() const {
        switch (phase_.load()) {
        case Phase::awaitingRequest:
        case Phase::lingering:
            return Stage::idle;
        case Phase::answering:
            return Stage::busy;
        case Phase::upgraded:
            break;
        }
        // Only the pointer is fetched under lock_; the channel's own methods are called once it is
        // released.
        std::shared_ptr<WebSocketChannel> channel;
        {
            std::lock_guard guard(lock_);
            channel = channel_.lock();
        }
        // The channel has been destroyed, so no session is left to protect and the connection may
        // give way.
        if (!channel)
            return Stage::idle;
        if (channel->isAuthenticated())
            return Stage::loggedIn;
        return channel->isLoggingIn() ? Stage::busy : Stage::idle;
    }

private:
    std::atomic<Phase> phase_{Phase::awaitingRequest};
    mutable std::mutex lock_;
    // Guarded by lock_.
    std::weak_ptr<WebSocketChannel> channel_;
};

// What every connection task needs, fixed when the server is made; the tasks hold it, not the server.
struct detail::WebConnectionServing {
    WebConnectionServing(WebServerLimits limits, HTTPWebSocketServer::WebSocketHandler wsHandler,
                         std::shared_ptr<const WebRouteContext> context, std::shared_ptr<runtime::Clock> clock)
        : limits(limits)
        , wsHandler(std::move(wsHandler))
        , context(std::move(context))
        , clock(std::move(clock)) {}

    WebServerLimits limits;
    HTTPWebSocketServer::WebSocketHandler wsHandler;
    std::shared_ptr<const WebRouteContext> context;
    // The request deadline and the answer's linger are measured on it.
    std::shared_ptr<runtime::Clock> clock;

    // Connection tasks still running, so a stopped server can tell when the last has ended.
    mutable std::mutex tasksLock;
    // Mutable, like the lock and the count, because the tasks share this struct as const and still
    // have to count themselves in and out.
    mutable std::condition_variable tasksChanged;
    mutable std::size_t runningTasks = 0;
};

namespace {

// Counts one connection task for as long as it lives.
class RunningTask {
public:
    explicit RunningTask(std::shared_ptr<const detail::WebConnectionServing> serving)
        : serving_(std::move(serving)) {
        // Counting in the constructor and out in the destructor covers every way a task can end,
        // an exception or a destroyed coroutine frame included.
        std::lock_guard guard(serving_->tasksLock);
        ++serving_->runningTasks;
    }
    RunningTask(const RunningTask&) = delete;
    RunningTask& operator=(const RunningTask&) = delete;
    ~RunningTask() {
        {
            std::lock_guard guard(serving_->tasksLock);
            --serving_->runningTasks;
        }
        // Notified after the lock is released, so a woken waiter can take it at once. serving_
        // keeps the condition variable alive here even when the server is already gone.
        serving_->tasksChanged.notify_all();
    }

private:
    std::shared_ptr<const detail::WebConnectionServing> serving_;
};

} // namespace

namespace {

asio::awaitable<void> runHandler(HTTPWebSocketServer::WebSocketHandler handler,
                                 std::shared_ptr<WebSocketChannel> channel) {
    try {
        // An empty handler is allowed: the read loop then runs without anyone taking its messages.
        if (handler)
            co_await handler(channel);
    } catch (const std::exception& error) {
        // The coroutine is spawned detached, which would drop the exception unseen, so it is
        // logged here. The read loop goes on independently.
        logger().error("WebSocket handler failed: {}", error.what());
    }
}

// The WebSocket read loop: whole messages into the channel's stream, pings answered, reading held back
// while the handler has the limits' backlog of messages unread.
asio::awaitable<void> readFrames(std::shared_ptr<Connection> connection, std::shared_ptr<WebSocketChannel> channel,
                                 WebSocketChannel::MessageStream::Continuation continuation, Bytes buffer,
                                 WebServerLimits limits, std::stop_token stop) {
    // Handed to every decode call together with the payload below, so a message begun in one read
    // can be completed by a later one.
    std::optional<WebSocketOpcode> fragmentedOpcode;
    Bytes fragmentedPayload;
    bool peerEnded = false;
    while (true) {
        std::vector<WebSocketMessage> messages;
        try {
            // Decoding comes before the first receive because the buffer may already hold frames
            // that arrived with the request head. The payload limit is asked for again each round,
            // since it depends on whether the channel has been authenticated meanwhile.
            messages = WebSocketFrameCodec::decodeClientFrames(buffer, fragmentedOpcode, fragmentedPayload,
                                                               limits.payloadBytesFor(channel->isAuthenticated()));
        } catch (const WebSocketFrameError& error) {
            logger().error("WebSocket frame decode error: {}", error.description());
            // The handler's stream ends with the decode error itself, while the peer gets the
            // close status that belongs to it.
            continuation.finish(std::make_exception_ptr(error));
            channel->close(disconnectReason, error.closeStatus());
            co_return;
        }
        for (WebSocketMessage& message : messages) {
            // Read now, because the message is moved into the stream before the kind is tested for
            // close.
            const WebSocketMessage::Kind kind = message.kind();
            if (kind == WebSocketMessage::Kind::ping)
                channel->answerPing(message.payload());
            // Pings and closes are passed on too, not just data messages.
            continuation.yield(std::move(message));
            if (kind == WebSocketMessage::Kind::close) {
                // Messages decoded after the close in the same round are not passed on.
                channel->close(disconnectReason);
                co_return;
            }
        }
        if (peerEnded || channel->isClosed()) {
            continuation.finish();
            channel->close(disconnectReason);
            co_return;
        }
        try {
            // Holding back the next receive is what slows the peer: its unread bytes fill the TCP
            // window. The stop token is needed to end this wait, as no read is pending that a
            // cancel could fail.
            co_await continuation.waitForSpace(limits.incomingBacklogMessages(), stop);
        } catch (const runtime::CancellationError&) {
            // The connection was cancelled while reading was held back: the same end as a cancelled read.
            const std::string cancelled = NetworkError::from(boost::asio::error::operation_aborted).description;
            continuation.finish(std::make_exception_ptr(WebSocketChannelError::receiveFailed(cancelled)));
            channel->close(disconnectReason);
            co_return;
        }
        ConnectionIO::Chunk chunk = co_await ConnectionIO::receive(connection, maximumReadBytes);
        if (chunk.error) {
            // Once the channel is closed on this side a failing read is expected, so it is not
            // logged; the stream is given the error either way.
            if (!channel->isClosed())
                logger().error("WebSocket frame decode error: {}", chunk.error->description);
            continuation.finish(std::make_exception_ptr(WebSocketChannelError::receiveFailed(chunk.error->description)));
            channel->close(disconnectReason);
            co_return;
        }
        buffer.insert(buffer.end(), chunk.data.begin(), chunk.data.end());
        // The last chunk can carry data along with the end. The flag is therefore acted on only
        // after the next round has decoded that data.
        peerEnded = chunk.isComplete;
    }
}

using Standing = detail::WebConnectionStanding;

asio::awaitable<void> upgrade(std::shared_ptr<Connection> connection, std::string clientKey, Bytes remaining,
                              std::shared_ptr<const detail::WebConnectionServing> serving,
                              std::shared_ptr<Standing> standing, std::stop_token stop);

// Reads the request head, and the body its Content-Length announces, before the deadline.
asio::awaitable<std::optional<HTTPRequest>> readRequest(std::shared_ptr<Connection> connection,
                                                        const WebServerLimits& limits) {
    // The limits come by reference, which holds because serve awaits this coroutine while keeping
    // the serving data they belong to.
    HTTPHeadReader reader(limits.maximumHeadBytes());
    while (true) {
        ConnectionIO::Chunk chunk = co_await ConnectionIO::receive(connection, maximumReadBytes);
        if (chunk.error)
            co_return std::nullopt;
        // Appended before the end of the stream is considered, so a peer that sends its whole head
        // and closes its side at once still has it read.
        HTTPHeadReader::Progress progress = reader.append(chunk.data);
        if (progress == HTTPHeadReader::Progress::complete)
            break;
        if (progress == HTTPHeadReader::Progress::tooLarge || chunk.isComplete)
            co_return std::nullopt;
    }
    std::optional<HTTPRequest> request = HTTPRequest::parse(reader.head());
    if (!request)
        co_return std::nullopt;
    // Bytes read past the head are the beginning of the body or, for an upgrade, the first frames.
    request->body = reader.takeRemaining();
    if (WebRoutes::isWebSocketUpgrade(*request))
        co_return request; // what follows the head are frames
    const std::optional<std::size_t> length = contentLengthOf(*request);
    if (!length)
        co_return request;
    // Refused on the announced length, before waiting for the rest of the body.
    if (*length > limits.maximumBodyBytes())
        co_return std::nullopt;
    while (request->body.size() < *length) {
        ConnectionIO::Chunk chunk = co_await ConnectionIO::receive(connection, maximumReadBytes);
        if (chunk.error)
            co_return std::nullopt;
        request->body.insert(request->body.end(), chunk.data.begin(), chunk.data.end());
        // The end may come with the final bytes of the body; only a body that is still short
        // fails.
        if (chunk.isComplete && request->body.size() < *length)
            co_return std::nullopt;
    }
    // Cuts off what follows the body: with a length of 10 and 4 bytes at hand, a read of 8 makes
    // 12, and the last 2 are dropped.
    request->body.resize(*length);
    co_return request;
}

asio::awaitable<void> serve(std::shared_ptr<Connection> connection,
                            std::shared_ptr<const detail::WebConnectionServing> serving,
                            std::shared_ptr<Standing> standing, std::string peerAddress, std::stop_token stop) {
    // Declared first so that it is destroyed after the other locals: the task counts as running
    // until they are gone.
    RunningTask running(serving);
    std::optional<HTTPRequest> request;
    {
        // The block limits the deadline to reading; the time taken to answer does not count
        // towards it.
        ConnectionDeadline deadline(connection, serving->clock, serving->limits.requestDeadline());
        request = co_await readRequest(connection, serving->limits);
    }
    if (!request) {
        // A request that came too late, was malformed or exceeded a limit gets no answer, just the
        // end of its connection.
        connection->cancel();
        co_return;
    }
    // From here until the answer has been sent, admission sees a busy connection and will not
    // close it for a newcomer.
    standing->enter(Standing::Phase::answering);
    std::optional<std::string> ownAddress = ownAddressOf(*connection);
    RouteOutcome outcome = co_await WebRoutes::respond(std::move(*request), serving->context, std::move(ownAddress),
                                                       std::move(peerAddress));
    // The key decides which half of the outcome is used: the frames with it, the answer without
    // it.
    if (outcome.upgradeKey) {
        co_await upgrade(connection, std::move(*outcome.upgradeKey), std::move(outcome.frames), serving, standing,
                         stop);
        co_return;
    }
    co_await ConnectionIO::send(connection, std::move(outcome.answer));
    standing->enter(Standing::Phase::lingering);
    // Whatever the send's outcome, the connection goes once the peer has closed its side or had time to
    // read the answer. What it sends meanwhile (a second request, say) is read and left unanswered.
    ConnectionDeadline linger(connection, serving->clock, serving->limits.answerLinger());
    while (true) {
        ConnectionIO::Chunk chunk = co_await ConnectionIO::receive(connection, maximumReadBytes);
        if (chunk.error || chunk.isComplete)
            break;
    }
    // The peer's end does not by itself take the connection out of the server's table. The
    // cancelled state does, through the handler that calls forget.
    connection->cancel();
}

asio::awaitable<void> upgrade(std::shared_ptr<Connection> connection, std::string clientKey, Bytes remaining,
                              std::shared_ptr<const detail::WebConnectionServing> serving,
                              std::shared_ptr<Standing> standing, std::stop_token stop) {
    // The switch is sent before the channel exists, so no frame can get ahead of it.
    std::optional<NetworkError> failed = co_await ConnectionIO::send(
        connection, HTTPAnswers::switchingProtocols(WebSocketFrameCodec::computeAcceptKey(clientKey)));
    if (failed) {
        connection->cancel();
        co_return;
    }
    // Unbounded: nothing received is ever dropped; the reader stops reading instead when it falls behind.
    auto [stream, continuation] = WebSocketChannel::MessageStream::makeStream(BufferingPolicy::unbounded());
    std::shared_ptr<WebSocketChannel> channel = WebSocketChannel::makeReal(connection, continuation, stream, serving->limits);
    // Until now the standing said answering; from here on admission asks the channel.
    standing->upgraded(channel);
    // The handler runs beside the reader, on a strand of its own on the connection's context.
    asio::co_spawn(runtime::makeStrand(runtime::contextOf(connection->strand())),
                   runHandler(serving->wsHandler, channel), asio::detached);
    // Awaited rather than spawned, so the connection's task counts as running until the read loop
    // ends. The handler above is not counted, and waitUntilDrained does not wait for it.
    co_await readFrames(connection, channel, continuation, std::move(remaining), serving->limits, stop);
}

} // namespace

std::shared_ptr<HTTPWebSocketServer> HTTPWebSocketServer::create(Configuration configuration) {
    // Filled in here and shared as const with the server and its tasks, so every field, the port
    // included, has to be set before the first connection is accepted.
    auto context = std::make_shared<WebRouteContext>();
    context->redirectToHTTPSPort = configuration.redirectToHTTPSPort;
    context->metadataProvider = std::move(configuration.metadataProvider);
    context->scanner = configuration.scanner ? std::move(configuration.scanner) : LANServerScanner::shared();
    context->loginCheck = std::move(configuration.loginCheck);
    context->performAuthRestart = std::move(configuration.performAuthRestart);
    context->clientLog = configuration.clientLog ? std::move(configuration.clientLog) : ClientDebugLog::shared();
    context->assets = configuration.assets ? configuration.assets : &WebClientAssets::standard();
    context->edition = configuration.edition ? std::move(configuration.edition)
                                             : [] { return AppEditionConfig::current().edition(); };
    std::shared_ptr<runtime::Clock> clock =
        configuration.clock ? std::move(configuration.clock) : runtime::Clock::sharedSystem();
    // The context, the log throttle, the listener and the serving data all get this one clock, so
    // a clock given in the configuration governs them together.
    context->clock = clock;
    context->logThrottle = std::make_shared<ClientLogThrottle>(clock);

    const bool isTLS = configuration.identity.has_value();
    NetworkParameters parameters = parametersFor(configuration.identity, configuration.limits);
    parameters.clock = clock;
    auto listener = Listener::create(runtime::nextContext(), std::move(parameters), configuration.port);
    // Bound here and not in start(), so a port that is taken reaches the caller as an exception
    // and the server knows its port from the beginning.
    if (std::optional<NetworkError> error = listener->bind())
        throw HTTPServerError::listenerUnavailable(error->description);
    // Asked of the listener because a configured port of 0 lets the system choose the number.
    context->port = *listener->port();

    auto serving = std::make_shared<Serving>(configuration.limits, std::move(configuration.wsHandler), context,
                                             std::move(clock));
    // The constructor is private, which std::make_shared could not call.
    return std::shared_ptr<HTTPWebSocketServer>(new HTTPWebSocketServer(
        std::move(listener), context->port, isTLS, std::move(serving), context, std::move(configuration.onFailure)));
}

HTTPWebSocketServer::HTTPWebSocketServer(std::shared_ptr<Listener> listener, std::uint16_t port, bool isTLS,
                                         std::shared_ptr<const Serving> serving,
                                         std::shared_ptr<const WebRouteContext> context, FailureHandler onFailure)
    : listener_(std::move(listener))
    , port_(port)
    , isTLS_(isTLS)
    , serving_(std::move(serving))
    , context_(std::move(context))
    , onFailure_(std::move(onFailure)) {}

HTTPWebSocketServer::~HTTPWebSocketServer() {
    // Accepting ends here, but running connections are not cancelled: their tasks own what they
    // need, and their state handlers find the weak pointer empty. Cancelling them takes stop().
    listener_->cancel();
}

void HTTPWebSocketServer::start() {
    {
        std::lock_guard guard(connectionsLock_);
        // Set before the listener runs, so that waitUntilDrained waits for the listener's end only
        // when there will be one.
        started_ = true;
    }
    // The listener is owned by this object and keeps both handlers; a strong pointer in them would
    // be a cycle that frees neither.
    std::weak_ptr<HTTPWebSocketServer> weak = weak_from_this();
    listener_->setStateHandler([weak](const ListenerState& state) {
        if (auto self = weak.lock())
            self->handleState(state);
    });
    listener_->setNewConnectionHandler([weak](std::shared_ptr<Connection> connection) {
        if (auto self = weak.lock())
            self->handleNewConnection(std::move(connection));
        else
            connection->cancel();
    });
    listener_->start();
}

void HTTPWebSocketServer::handleState(const ListenerState& state) {
    switch (state.kind) {
    case ListenerState::Kind::ready: {
        logger().info("HTTP/WebSocket server listening on port {}", port_);
        // Fills the scan cache ahead of the first request for the LAN servers.
        std::weak_ptr<HTTPWebSocketServer> weak = weak_from_this();
        // Posted to the pool so that the metadata provider and the scan run outside the listener's
        // callback. The server may be gone by the time it runs, hence the weak pointer.
        asio::post(runtime::nextExecutor(), [weak] {
            auto self = weak.lock();
            if (!self)
                return;
            std::optional<ServerProbeMetadata> metadata;
            if (self->context_->metadataProvider)
                metadata = self->context_->metadataProvider();
            self->context_->scanner->discoverPeers(std::move(metadata), false, [](std::vector<DiscoveredLanPeer>) {});
        });
        break;
    }
    case ListenerState::Kind::failed: {
        const std::string description = state.error ? state.error->description : std::string();
        logger().error("HTTP/WebSocket listener failed: {}", description);
        // Copied out under the lock so that onFailure_ runs without it: a failure handler may then
        // call stop(), which takes the same lock.
        bool wasStopped = false;
        {
            std::lock_guard guard(connectionsLock_);
            wasStopped = stopped_;
        }
        // Noted before the failure handler is told, so a handler that calls waitUntilDrained is
        // not left waiting for this very listener.
        noteListenerEnded();
        if (!wasStopped && onFailure_)
            onFailure_(description);
        break;
    }
    case ListenerState::Kind::cancelled:
        // A cancelled listener has ended just as a failed one has, but it is no failure to report.
        noteListenerEnded();
        break;
    case ListenerState::Kind::setup:
        break;
    }
}

// Runs the same test twice, first among the connections of this address, then among all. Each pass
// gives up at most one connection, which goes into `closed` for the caller to cancel after
// unlocking.
bool HTTPWebSocketServer::admitLocked(const std::string& address, std::vector<Record>& closed) {
    using Stage = Standing::Stage;
    const WebServerLimits& limits = serving_->limits;
    // Makes room among the connections `counts` picks out, when they have reached `maximum`: false
    // when none of them is idle.
    auto roomAmong = [&](std::size_t maximum, auto counts) {
        std::size_t preLogin = 0;
        auto oldestIdle = activeConnections_.end();
        for (auto record = activeConnections_.begin(); record != activeConnections_.end(); ++record) {
            if (!counts(record->second))
                continue;
            const Stage stage = record->second.standing->stage();
            // Logged-in connections neither use up the limit nor can be chosen for closing.
            if (stage == Stage::loggedIn)
                continue;
            ++preLogin;
            // Age comes from the sequence number, because the table is ordered by pointer and its
            // order says nothing about who came first.
            if (stage == Stage::idle &&
                (oldestIdle == activeConnections_.end() || record->second.sequence < oldestIdle->second.sequence))
                oldestIdle = record;
        }
        // With a maximum of 4, three connections before login leave room. With four, the oldest
        // idle one must go, and if all four are busy the newcomer is refused.
        if (preLogin < maximum)
            return true;
        if (oldestIdle == activeConnections_.end())
            return false;
        // Moved out before the erase, which destroys the record in the table.
        closed.push_back(std::move(oldestIdle->second));
        activeConnections_.erase(oldestIdle);
        return true;
    };
    // The connection given up for the address has already left the table when the total is
    // counted, so it is not held against the newcomer twice.
    return roomAmong(limits.maximumConnectionsPerAddress(),
                     [&address](const Record& record) { return record.address == address; }) &&
           roomAmong(limits.maximumConnections(), [](const Record&) { return true; });
}

void HTTPWebSocketServer::handleNewConnection(std::shared_ptr<Connection> connection) {
    std::stop_source stop;
    auto standing = std::make_shared<Standing>();
    // Peers whose address cannot be told all get the empty text and so share one limit per
    // address.
    const std::string address = addressTextOf(connection->remoteEndpoint()).value_or(std::string());
    bool admitted = false;
    std::vector<Record> closed;
    {
        std::lock_guard guard(connectionsLock_);
        // stopped_ is tested under the same lock as the insertion, so a connection racing with
        // stop() is either refused here or found in the table and cancelled there.
        if (!stopped_ && admitLocked(address, closed)) {
            activeConnections_.emplace(connection.get(), Record{connection, stop, standing, address, ++nextSequence_});
            admitted = true;
        }
    }
    // Done without the lock: cancelling leads to the state handler, whose forget takes
    // connectionsLock_ itself.
    for (Record& record : closed) {
        // The stop wakes a read loop that is held back by its backlog; the cancel ends one that is
        // waiting in a receive.
        record.stop.request_stop();
        record.connection->cancel();
    }
    if (!admitted) {
        connection->cancel();
        return;
    }
    std::weak_ptr<HTTPWebSocketServer> weak = weak_from_this();
    // A plain pointer, used as the table's key and never followed. Capturing the shared pointer
    // would let the connection's own handler keep it alive.
    const Connection* key = connection.get();
    // Set before start() so that an early failure is not missed.
    connection->setStateHandler([weak, key, stop](const ConnectionState& state) {
        if (state.kind != ConnectionState::Kind::failed && state.kind != ConnectionState::Kind::cancelled)
            return;
        // The captured source is const inside the lambda. A copy shares its stop state, so
        // stopping the copy reaches the task's token.
        std::stop_source ending = stop;
        ending.request_stop();
        if (auto self = weak.lock())
            self->forget(key);
    });
    connection->start();
    // The task gets the serving data and not the server, so a connection in progress does not keep
    // the server alive.
    asio::co_spawn(connection->strand(), serve(connection, serving_, std::move(standing), address, stop.get_token()),
                   asio::detached);
}

void HTTPWebSocketServer::forget(const Connection* connection) {
    std::lock_guard guard(connectionsLock_);
    // A connection already taken out by admission or stop() is no longer found, and the erase then
    // does nothing.
    activeConnections_.erase(connection);
}

void HTTPWebSocketServer::stop() {
    // Cancelled first to cut off new arrivals; one that is already on its way meets stopped_ and
    // is refused.
    listener_->cancel();
    std::map<const Connection*, Record> taken;
    {
        std::lock_guard guard(connectionsLock_);
        stopped_ = true;
        // The swap empties the table at once, so the count is 0 from here. The records live on in
        // `taken` and are cancelled after the lock is released, because forget needs it.
        taken.swap(activeConnections_);
    }
    for (auto& [key, record] : taken) {
        record.stop.request_stop();
        record.connection->cancel();
    }
}

void HTTPWebSocketServer::noteListenerEnded() {
    {
        std::lock_guard guard(connectionsLock_);
        listenerEnded_ = true;
    }
    // Wakes waitUntilDrained, whose first wait depends on this flag.
    listenerChanged_.notify_all();
}

bool HTTPWebSocketServer::waitUntilDrained(std::chrono::milliseconds timeout) const {
    // One deadline covers both waits: of 500 ms, a listener that takes 200 leaves 300 for the
    // tasks. It runs on the steady clock, not on the configured one.
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    {
        // Its port is free again, and nothing of it is left on the pool, once the listener has ended.
        std::unique_lock guard(connectionsLock_);
        // A server that was never started passes at once, since no end of its listener would be
        // noted.
        if (!listenerChanged_.wait_until(guard, deadline, [this] { return !started_ || listenerEnded_; }))
            return false;
    }
    // The first lock has been released by now, so the two are never held together here.
    std::unique_lock guard(serving_->tasksLock);
    return serving_->tasksChanged.wait_until(guard, deadline, [this] { return serving_->runningTasks == 0; });
}

std::size_t HTTPWebSocketServer::activeConnectionCount() const {
    std::lock_guard guard(connectionsLock_);
    return activeConnections_.size();
}

} // namespace orvant
