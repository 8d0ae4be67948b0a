/*
 * Runs web access as one unit: an HTTPS listener that serves, an optional plain listener that only
 * redirects to it, and a coordinator that handles the browser sessions. Creation settles the TLS
 * identity first, then makes the coordinator, then wires the listeners to it; most later calls are
 * passed straight on to one of these. The password check lives in a shared object held by both the
 * facade and the HTTPS listener, so a changed password or provider applies to the next check
 * without rebuilding a listener.
 */
#include "web-bridge/OrvantWebServer.h"

#include "platform/log/Logger.h"
#include "protocol/ConstantTime.h"
#include "security/PBKDF2.h"
#include "security/PKCS12TLSIdentityLoader.h"
#include "web-bridge/http/HTTPServerError.h"

#include <mutex>

namespace orvant {

namespace {

constexpr std::uint16_t fallbackHttpsPort = 49383;
constexpr std::string_view identityLabel = "Orvant Server Unattended";
// Given to each listener in turn, so stopping can spend up to 2000 + 2000 = 4000 ms here before
// the coordinator is stopped.
constexpr std::chrono::milliseconds drainTimeout{2000};

const Logger& logger() {
    static constexpr Logger log("local.orvant.web", "OrvantWebServer");
    return log;
}

// A source that throws is logged and the next one is tried. A second source that merely has no
// identity is not logged, and both cases end in the same identityMissing error for the caller.
TLSIdentity identityFrom(const OrvantWebServer::IdentitySources& sources) {
    try {
        return sources.getOrCreateDefaultIdentity(identityLabel);
    } catch (const std::exception& error) {
        logger().error("TLS identity could not be loaded or made: {}", error.what());
    }
    try {
        if (std::optional<TLSIdentity> identity = sources.defaultIdentity())
            return *identity;
    } catch (const std::exception& error) {
        logger().error("Default TLS identity unavailable: {}", error.what());
    }
    throw PKCS12TLSIdentityLoaderError::identityMissing();
}

} // namespace

// Checks can run while the password is being replaced. Only the verifier needs the lock, since the
// coordinator pointer never changes after construction.
struct OrvantWebServer::Login {
    Login(std::shared_ptr<WebSessionCoordinating> coordinator, PasswordVerifier verifier)
        : coordinator(std::move(coordinator))
        , verifier(std::move(verifier)) {}

    WebLoginResult check(const std::string& credential) const {
        // Read now, so providers set after the facade was made apply.
        const WebSessionProviders providers = coordinator->providers();
        // Whether a provider is set decides the path, not its answer: a refusal from it is final
        // and does not fall through to the stored password.
        if (providers.externalPasswordVerifierDetailed)
            return providers.externalPasswordVerifierDetailed(credential);
        if (providers.externalPasswordVerifier)
            return {providers.externalPasswordVerifier(credential), std::nullopt};
        // A copy, so the slow key derivation runs without the lock, and salt, iteration count and
        // key all belong to the same verifier even if it is replaced meanwhile.
        const PasswordVerifier current = currentVerifier();
        try {
            const SecretBytes derived = PBKDF2::deriveSHA256(asBytes(credential), current.salt(), current.iterations(),
                                                       PasswordVerifier::derivedKeyByteCount);
            return {constantTimeEquals(derived, current.derivedKey()), std::nullopt};
        } catch (const std::exception&) {
            // A derivation that fails counts as a wrong password rather than an error for the
            // caller.
            return {false, std::nullopt};
        }
    }

    PasswordVerifier currentVerifier() const {
        std::lock_guard guard(lock);
        return verifier;
    }

    void replaceVerifier(PasswordVerifier replacement) {
        std::lock_guard guard(lock);
        verifier = std::move(replacement);
    }

    const std::shared_ptr<WebSessionCoordinating> coordinator;
    mutable std::mutex lock;
    PasswordVerifier verifier; // guarded by lock
};

OrvantWebServer::IdentitySources OrvantWebServer::IdentitySources::standard() {
    return {&PKCS12TLSIdentityLoader::getOrCreateDefaultIdentity, &PKCS12TLSIdentityLoader::defaultIdentity};
}

std::unique_ptr<OrvantWebServer> OrvantWebServer::create(Configuration configuration) {
    // Only a missing port takes the fallback; a given 0 is kept as 0.
    const std::uint16_t httpsPort = configuration.httpsPort.value_or(fallbackHttpsPort);
    // A given identity means the sources are never asked. A failure here comes before the
    // coordinator exists, so there is nothing to undo.
    TLSIdentity identity =
        configuration.identity ? *configuration.identity : identityFrom(configuration.identitySources);

    std::shared_ptr<WebSessionCoordinating> coordinator = configuration.makeCoordinator(
        configuration.verifier, configuration.allowPhysicalFallback, configuration.metadataProvider);
    auto login = std::make_shared<Login>(coordinator, configuration.verifier);
    // The constructor is private, which rules out std::make_unique.
    std::unique_ptr<OrvantWebServer> server(new OrvantWebServer(configuration.port, httpsPort, login));

    HTTPWebSocketServer::Configuration https = configuration.listenerDefaults;
    https.port = httpsPort;
    https.identity = identity;
    // Cleared in case the defaults carry a redirect, which would send HTTPS requests away instead
    // of serving them.
    https.redirectToHTTPSPort.reset();
    https.metadataProvider = configuration.metadataProvider;
    // Captures the coordinator, not the facade, so the handler stays valid for as long as the
    // listener keeps it, even after the facade is destroyed.
    https.wsHandler = [coordinator](std::shared_ptr<WebSocketChannel> channel) {
        return coordinator->handle(std::move(channel));
    };
    https.onFailure = configuration.onListenerFailure;
    https.loginCheck = [login](const std::string& credential) { return login->check(credential); };
    https.performAuthRestart = configuration.performAuthRestart;
    server->httpsServer_ = HTTPWebSocketServer::create(std::move(https));

    // Two listeners cannot share one port. With port 49383 and no HTTPS port given, for example,
    // only the HTTPS listener is made.
    if (configuration.port != httpsPort) {
        HTTPWebSocketServer::Configuration plain = configuration.listenerDefaults;
        plain.port = configuration.port;
        plain.identity.reset();
        plain.redirectToHTTPSPort = httpsPort;
        plain.metadataProvider = configuration.metadataProvider;
        // Every request there is redirected before the upgrade route.
        plain.wsHandler = nullptr;
        // HTTPS goes on serving without it; its failure is only logged.
        plain.onFailure = nullptr;
        plain.loginCheck = nullptr;
        plain.performAuthRestart = nullptr;
        try {
            // On an HTTPServerError the pointer stays null, which is why starting and stopping
            // test it. Other exceptions still leave create().
            server->httpServer_ = HTTPWebSocketServer::create(std::move(plain));
        } catch (const HTTPServerError&) {
        }
    }
    return server;
}

OrvantWebServer::OrvantWebServer(std::uint16_t httpPort, std::uint16_t httpsPort, std::shared_ptr<Login> login)
    : httpPort_(httpPort)
    , httpsPort_(httpsPort)
    , login_(std::move(login)) {}

OrvantWebServer::~OrvantWebServer() = default;

void OrvantWebServer::start() {
    httpsServer_->start();
    if (httpServer_)
        httpServer_->start();
}

void OrvantWebServer::stopSync() {
    // Both listeners are told to stop before either is waited for, so their connections wind down
    // at the same time. The coordinator goes last, when the connections have had their chance to
    // end.
    httpsServer_->stop();
    if (httpServer_)
        httpServer_->stop();
    // Cancelled connections end within moments; a stuck one must not hold the model's thread for long.
    httpsServer_->waitUntilDrained(drainTimeout);
    if (httpServer_)
        httpServer_->waitUntilDrained(drainTimeout);
    login_->coordinator->stopSync();
}

// Nothing happens until the result is awaited, and then the awaiting thread is blocked for the
// whole stop, because there is no suspension point inside.
asio::awaitable<void> OrvantWebServer::stop() {
    stopSync();
    co_return;
}

void OrvantWebServer::disconnectAllClients(const std::string& reason) {
    login_->coordinator->disconnectAllClients(reason);
}

void OrvantWebServer::setServerCursor(bool show) {
    login_->coordinator->setServerCursor(show);
}

void OrvantWebServer::notifyAutostartChanged() {
    login_->coordinator->notifyAutostartChanged();
}

void OrvantWebServer::updateVerifier(PasswordVerifier verifier) {
    // The login check gets a copy first, because the next line moves the verifier away.
    login_->replaceVerifier(verifier);
    login_->coordinator->updateVerifier(std::move(verifier));
}

asio::awaitable<void> OrvantWebServer::handleVirtualChannel(std::shared_ptr<WebSocketChannel> channel) {
    // Reads the members only when awaited, so the facade must still exist at that moment.
    co_await login_->coordinator->handle(std::move(channel));
}

WebSessionProviders OrvantWebServer::providers() const {
    return login_->coordinator->providers();
}

void OrvantWebServer::setProviders(WebSessionProviders providers) {
    login_->coordinator->setProviders(std::move(providers));
}

WebLoginResult OrvantWebServer::checkLogin(const std::string& credential) const {
    return login_->check(credential);
}

} // namespace orvant
