/*
 * Runs a WebSocket client over TLS as a task that other threads start, feed and cancel. Public
 * calls only change or read an atomic state and post to the task's strand, where resolve, connect,
 * TLS handshake and upgrade follow one another, each started by the completion before it. Once
 * open, queued sends and receives are served one at a time in each direction. Failures,
 * cancellation and closing all end in fail(), which closes the socket and completes whatever is
 * still queued.
 */
#include "platform/network/WebSocketClientSession.h"
#include "platform/runtime/Runtime.h"

#include <atomic>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <deque>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <stdexcept>

// The only translation unit that includes Beast's WebSocket over TLS: it is slow to compile.

namespace orvant {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

// TCP, TLS and the upgrade together; a server that takes longer is not answering.
constexpr std::chrono::seconds openingTimeout{30};
// The peer's answer to our close frame.
constexpr std::chrono::seconds closingTimeout{5};
// What the kernel may hold unsent before a write waits. Without a bound it takes megabytes, a write
// completes long before a slow link carried it, and the backlog sits where nothing can thin stale video
// and the send watchdog cannot see it.
constexpr int unsentBytesLimit = 128 * 1024;

// OpenSSL decodes a certificate's extensions on its first use, and two handshakes verifying against one
// trust anchor at that moment race on the decoded copy (one writes it while the other compares it).
// Decoding every anchor here, before any handshake, leaves the handshakes only reading.
void cacheTrustAnchorExtensions(asio::ssl::context& context) {
    STACK_OF(X509_OBJECT)* anchors = X509_STORE_get0_objects(SSL_CTX_get_cert_store(context.native_handle()));
    // The store can also hold revocation lists, for which X509_OBJECT_get0_X509 gives null.
    // Purpose -1 tests no particular purpose and just gets the extensions decoded.
    for (int index = 0; index < sk_X509_OBJECT_num(anchors); ++index)
        if (X509* certificate = X509_OBJECT_get0_X509(sk_X509_OBJECT_value(anchors, index)))
            X509_check_purpose(certificate, -1, 0);
}

// Accepts TLS 1.2 or newer and verifies the peer against the system's trust anchors plus those in
// the settings. Throws std::invalid_argument if the additional ones cannot be read.
std::shared_ptr<asio::ssl::context> makeContext(const WebSocketClientSettings& settings) {
    auto context = std::make_shared<asio::ssl::context>(asio::ssl::context::tls_client);
    SSL_CTX_set_min_proto_version(context->native_handle(), TLS1_2_VERSION);
    context->set_verify_mode(asio::ssl::verify_peer);
    context->set_default_verify_paths();
    if (!settings.additionalTrustAnchorsPEM.empty()) {
        boost::system::error_code error;
        context->add_certificate_authority(asio::buffer(settings.additionalTrustAnchorsPEM), error);
        if (error)
            throw std::invalid_argument("additional trust anchors are not PEM certificates: " + error.message());
    }
    // Comes last, so that the additional anchors are in the store too.
    cacheTrustAnchorExtensions(*context);
    return context;
}

bool isAddress(const std::string& host) {
    boost::system::error_code notAnAddress;
    asio::ip::make_address(host, notAnAddress);
    return !notAnAddress;
}

// The Host value for the upgrade: an IPv6 address goes in brackets and the default port is left
// out. "::1" with port 8443 gives "[::1]:8443"; "example.org" with port 443 stays "example.org".
std::string hostField(const WebSocketEndpoint& endpoint) {
    std::string host = endpoint.host.find(':') != std::string::npos ? "[" + endpoint.host + "]" : endpoint.host;
    return endpoint.port == 443 ? host : host + ":" + std::to_string(endpoint.port);
}

// One connection, used once: phase_ only moves forward, from idle through opening and open to
// ended, and may jump to ended from any of them. phase_ belongs to the strand, while state_ is
// what other threads see and can run ahead of it: cancel() sets canceling before the strand has
// acted. Handlers capture shared_from_this(), so the task must be owned by a shared_ptr and lives
// as long as an operation is outstanding.
class BeastWebSocketTask final : public WebSocketTask, public std::enable_shared_from_this<BeastWebSocketTask> {
public:
    BeastWebSocketTask(std::shared_ptr<asio::ssl::context> tls, WebSocketEndpoint endpoint,
                       std::uint64_t maximumMessageBytes)
        : tls_(std::move(tls))
        , endpoint_(std::move(endpoint))
        , maximumMessageBytes_(maximumMessageBytes)
        , strand_(runtime::makeStrand(runtime::nextExecutor()))
        , resolver_(strand_)
        , stream_(strand_, *tls_) {}

    State state() const override { return state_.load(); }
    const std::string& host() const override { return endpoint_.host; }

    void resume() override {
        State expected = State::suspended;
        // Only the first call gets past the exchange; a repeated resume, or one after cancel(),
        // does nothing.
        if (state_.compare_exchange_strong(expected, State::running))
            asio::post(strand_, [self = shared_from_this()] { self->open(); });
    }

    void send(WebSocketTaskMessage message, SendCompletion completion) override {
        // isEnding() is evaluated in the caller's thread, at the moment of the call. A send made
        // before cancel() is thus still queued ahead of the close frame, even if the state has
        // changed by the time the strand gets to it, and one made afterwards is refused as
        // cancelled. After the end it goes through the queue instead, to be completed with the
        // error that ended the task.
        asio::post(strand_, [self = shared_from_this(), message = std::move(message),
                             completion = std::move(completion), lateCall = isEnding()]() mutable {
            if (lateCall && self->phase_ != Phase::ended) {
                completion(WebSocketTaskError(WebSocketTaskError::Case::cancelled));
                return;
            }
            self->sends_.push_back({std::move(message), std::move(completion)});
            self->pumpSends();
        });
    }

    // May be called before the connection is open: the completion waits in the queue. Each call
    // takes one message, in the order of the calls.
    void receive(ReceiveCompletion completion) override {
        asio::post(strand_, [self = shared_from_this(), completion = std::move(completion)]() mutable {
            self->receives_.push_back(std::move(completion));
            self->pumpReceives();
        });
    }

    void cancel(std::optional<std::uint16_t> closeCode) override {
        State current = state_.load();
        while (current == State::suspended || current == State::running) {
            // A failed exchange reloads current, so the loop ends once another thread has
            // cancelled or the task has completed. Only the first cancel() counts, and its close
            // code is the one used.
            if (state_.compare_exchange_weak(current, State::canceling)) {
                asio::post(strand_, [self = shared_from_this(), closeCode] { self->closeRequested(closeCode); });
                return;
            }
        }
    }

private:
    enum class Phase { idle, opening, open, ended };
    struct PendingSend {
        WebSocketTaskMessage message;
        SendCompletion completion;
    };
    using Stream = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;

    bool isEnding() const {
        State current = state_.load();
        return current == State::canceling || current == State::completed;
    }

    // Everything below runs on the strand.

    void open() {
        // A cancel() racing with resume() can reach the strand first and end the task before it
        // was opened.
        if (phase_ != Phase::idle)
            return;
        phase_ = Phase::opening;
        SSL* ssl = stream_.next_layer().native_handle();
        // Verifying the chain does not tie the certificate to this host, so the expected address
        // or name is set here. Server name indication carries host names only, so an address is
        // not sent.
        if (isAddress(endpoint_.host)) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), endpoint_.host.c_str());
        } else {
            SSL_set_tlsext_host_name(ssl, endpoint_.host.c_str());
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            SSL_set1_host(ssl, endpoint_.host.c_str());
        }
        // A larger message makes the read fail, which ends the task.
        stream_.read_message_max(maximumMessageBytes_);
        // Each message goes out as a single frame.
        stream_.auto_fragment(false);
        // Set once, before the lookup, so connecting, TLS and the upgrade share what is left of
        // the same 30 seconds.
        beast::get_lowest_layer(stream_).expires_after(openingTimeout);
        resolver_.async_resolve(endpoint_.host, std::to_string(endpoint_.port),
                                [self = shared_from_this()](beast::error_code error, tcp::resolver::results_type found) {
                                    self->resolved(error, std::move(found));
                                });
    }

    void resolved(beast::error_code error, tcp::resolver::results_type found) {
        // The task may have ended during the lookup, and connecting now would open the socket
        // again. The later opening steps check for the same reason.
        if (phase_ != Phase::opening)
            return;
        if (error)
            return fail(WebSocketTaskError::connectionFailed(error.message()));
        beast::get_lowest_layer(stream_).async_connect(
            found, [self = shared_from_this()](beast::error_code connectError, const tcp::endpoint&) {
                self->connected(connectError);
            });
    }

    void connected(beast::error_code error) {
        if (phase_ != Phase::opening)
            return;
        if (error)
            return fail(WebSocketTaskError::connectionFailed(error.message()));
        auto& socket = beast::get_lowest_layer(stream_).socket();
        // Small messages go out at once instead of waiting for earlier data to be acknowledged. A
        // failure to set the option does not stop the connection.
        socket.set_option(tcp::no_delay(true), error);
        ::setsockopt(socket.native_handle(), IPPROTO_TCP, TCP_NOTSENT_LOWAT, &unsentBytesLimit, sizeof unsentBytesLimit);
        stream_.next_layer().async_handshake(asio::ssl::stream_base::client,
                                             [self = shared_from_this()](beast::error_code handshakeError) {
                                                 self->secured(handshakeError);
                                             });
    }

    void secured(beast::error_code error) {
        if (phase_ != Phase::opening)
            return;
        if (error)
            return fail(WebSocketTaskError::connectionFailed(tlsFailure(error)));
        stream_.async_handshake(hostField(endpoint_), endpoint_.target,
                                [self = shared_from_this()](beast::error_code upgradeError) {
                                    self->upgraded(upgradeError);
                                });
    }

    // Adds the reason the certificate was rejected, if it was, since the handshake error alone
    // does not say which check failed.
    std::string tlsFailure(const beast::error_code& error) {
        long verdict = SSL_get_verify_result(stream_.next_layer().native_handle());
        if (verdict != X509_V_OK)
            return error.message() + " (" + X509_verify_cert_error_string(verdict) + ")";
        return error.message();
    }

    void upgraded(beast::error_code error) {
        if (phase_ != Phase::opening)
            return;
        if (error)
            return fail(WebSocketTaskError::connectionFailed(error.message()));
        // The opening deadline would otherwise still run and cut the open connection. From here on
        // the WebSocket stream's own timeouts apply.
        beast::get_lowest_layer(stream_).expires_never();
        websocket::stream_base::timeout timeouts = websocket::stream_base::timeout::suggested(beast::role_type::client);
        // Beast uses the handshake timeout for the closing handshake as well, and the upgrade is
        // already done.
        timeouts.handshake_timeout = closingTimeout;
        stream_.set_option(timeouts);
        phase_ = Phase::open;
        // Sends and receives queued while the connection was opening start now.
        pumpSends();
        pumpReceives();
    }

    // Starts the next write if none is running. Called whenever something may have changed: a new
    // send, a finished write, the upgrade or a close request. Before the connection is open it
    // leaves the queue as it is.
    void pumpSends() {
        if (phase_ == Phase::ended) {
            failPending();
            return;
        }
        if (phase_ != Phase::open || writing_ || closing_)
            return;
        if (sends_.empty()) {
            // The close frame waits until the queue is empty, so messages accepted before cancel()
            // go out first.
            if (closeCode_)
                startClose();
            return;
        }
        writing_ = true;
        // The buffer below only points at the message's bytes, so the message stays at the front
        // of the queue while it is written. Adding to the back of a deque does not move it.
        const WebSocketTaskMessage& message = sends_.front().message;
        stream_.text(std::holds_alternative<std::string>(message));
        auto buffer = std::visit([](const auto& content) { return asio::buffer(content.data(), content.size()); },
                                 message);
        stream_.async_write(buffer, [self = shared_from_this()](beast::error_code writeError, std::size_t) {
            self->written(writeError);
        });
    }

    void written(beast::error_code error) {
        writing_ = false;
        // fail() has already completed this send along with the rest of the queue.
        if (phase_ == Phase::ended)
            return;
        // Taken off the queue before its completion runs, so that a following fail() does not
        // complete it a second time.
        PendingSend done = std::move(sends_.front());
        sends_.pop_front();
        if (error) {
            WebSocketTaskError failure = WebSocketTaskError::transportFailed(error.message());
            done.completion(failure);
            return fail(failure);
        }
        done.completion(std::nullopt);
        pumpSends();
    }

    void pumpReceives() {
        if (phase_ == Phase::ended) {
            failPending();
            return;
        }
        // A read runs only while a receive is waiting, so messages nobody has asked for are not
        // piled up here.
        if (phase_ != Phase::open || reading_ || receives_.empty())
            return;
        reading_ = true;
        stream_.async_read(incoming_, [self = shared_from_this()](beast::error_code readError, std::size_t) {
            self->read(readError);
        });
    }

    void read(beast::error_code error) {
        reading_ = false;
        if (phase_ == Phase::ended)
            return;
        if (error) {
            // While closing, the read can end before async_close reports back. Whichever comes
            // first finishes the task, and it counts as cancelled, not as closed by the peer.
            if (closing_)
                return finishClosing();
            if (error == websocket::error::closed)
                return fail(WebSocketTaskError::closedByPeer(stream_.reason().code));
            return fail(WebSocketTaskError::transportFailed(error.message()));
        }
        auto data = incoming_.cdata();
        const auto* bytes = static_cast<const std::uint8_t*>(data.data());
        WebSocketTaskMessage message;
        if (stream_.got_text())
            message = std::string(reinterpret_cast<const char*>(bytes), data.size());
        else
            message = std::vector<std::uint8_t>(bytes, bytes + data.size());
        // The message was copied out above, because the next read reuses this buffer.
        incoming_.consume(incoming_.size());
        ReceiveCompletion completion = std::move(receives_.front());
        receives_.pop_front();
        completion(std::move(message));
        pumpReceives();
    }

    void closeRequested(std::optional<std::uint16_t> closeCode) {
        if (phase_ == Phase::ended)
            return;
        // Only an open connection can say goodbye with a code. While opening, or without a code,
        // the task ends at once and queued sends are completed as cancelled.
        if (closeCode && phase_ == Phase::open) {
            closeCode_ = closeCode;
            pumpSends();
            return;
        }
        fail(WebSocketTaskError(WebSocketTaskError::Case::cancelled));
    }

    void startClose() {
        // Keeps pumpSends() from starting a write or a second close after the close frame.
        closing_ = true;
        stream_.async_close(websocket::close_reason(*closeCode_), [self = shared_from_this()](beast::error_code) {
            self->finishClosing();
        });
    }

    void finishClosing() {
        fail(WebSocketTaskError(WebSocketTaskError::Case::cancelled));
    }

    // The single way to the end. The first error wins and later calls return at once, so competing
    // completions may all call it.
    void fail(const WebSocketTaskError& error) {
        if (phase_ == Phase::ended)
            return;
        phase_ = Phase::ended;
        failure_ = error;
        // Set before the completions run, so they already see the task as completed.
        state_.store(State::completed);
        beast::error_code ignored;
        resolver_.cancel();
        // Closing makes outstanding operations complete with an error; their handlers then find
        // the phase ended and return.
        beast::get_lowest_layer(stream_).socket().close(ignored);
        failPending();
    }

    void failPending() {
        // The queues are emptied before any completion runs, so each one is called once. failure_
        // is always set here, since fail() stores it before any caller can see the ended phase on
        // the strand.
        std::deque<PendingSend> sends = std::move(sends_);
        std::deque<ReceiveCompletion> receives = std::move(receives_);
        sends_.clear();
        receives_.clear();
        for (auto& pending : sends)
            pending.completion(*failure_);
        for (auto& completion : receives)
            completion(*failure_);
    }

    const std::shared_ptr<asio::ssl::context> tls_;
    const WebSocketEndpoint endpoint_;
    const std::uint64_t maximumMessageBytes_;
    std::atomic<State> state_{State::suspended};
    // Declared before the resolver and the stream, which are constructed from it.
    runtime::Strand strand_;

    // On the strand only.
    tcp::resolver resolver_;
    Stream stream_;
    beast::flat_buffer incoming_;
    Phase phase_ = Phase::idle;
    bool writing_ = false;
    bool reading_ = false;
    bool closing_ = false;
    // Set once a close with a code was requested; the close starts when the last queued send is
    // written.
    std::optional<std::uint16_t> closeCode_;
    std::optional<WebSocketTaskError> failure_;
    std::deque<PendingSend> sends_;
    std::deque<ReceiveCompletion> receives_;
};

// Holds the one TLS context that its tasks share, so the trust anchors are loaded once per
// session. A task keeps its own reference and may outlive the session.
class BeastWebSocketClientSession final : public WebSocketClientSession {
public:
    explicit BeastWebSocketClientSession(const WebSocketClientSettings& settings)
        : tls_(makeContext(settings))
        , maximumMessageBytes_(settings.maximumMessageBytes) {}

    // The task comes back suspended: nothing touches the network until resume().
    std::shared_ptr<WebSocketTask> makeTask(const WebSocketEndpoint& endpoint) override {
        return std::make_shared<BeastWebSocketTask>(tls_, endpoint, maximumMessageBytes_);
    }

private:
    std::shared_ptr<asio::ssl::context> tls_;
    std::uint64_t maximumMessageBytes_;
};

} // namespace

// Loads the trust anchors right away, so unreadable additional ones throw here and not at the
// first connection.
std::shared_ptr<WebSocketClientSession> makeWebSocketClientSession(WebSocketClientSettings settings) {
    return std::make_shared<BeastWebSocketClientSession>(settings);
}

} // namespace orvant
