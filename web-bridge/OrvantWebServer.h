#pragma once

#include "web-bridge/http/HTTPWebSocketServer.h"
#include "web-bridge/sessions/WebSessionCoordinating.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// What the application model holds while web access is on: the HTTPS listener, the plain listener that
// only redirects (when the ports differ and it can be had) and the browser-session coordinator, built,
// started and stopped together. A stopped facade is not started again; the model builds a new one.
class OrvantWebServer {
public:
    // Where the facade finds the host's TLS identity when it is given none, in this order.
    struct IdentitySources {
        std::function<TLSIdentity(std::string_view label)> getOrCreateDefaultIdentity;
        std::function<std::optional<TLSIdentity>()> defaultIdentity;
        // The PKCS#12 loader's.
        static IdentitySources standard();
    };

    struct Configuration {
        PasswordVerifier verifier;
        std::optional<TLSIdentity> identity;
        std::uint16_t port = 0;                 // the plain HTTP port
        std::optional<std::uint16_t> httpsPort; // 49383 when none is given
        bool allowPhysicalFallback = false;
        ServerProbeMetadataProvider metadataProvider;
        WebSessionCoordinatorFactory makeCoordinator;
        // The restart service behind the restart route; the route refuses every request without it.
        AuthRestartPerformer performAuthRestart;
        // Told, from a network thread, when the HTTPS listener fails after start(): web access is down.
        HTTPWebSocketServer::FailureHandler onListenerFailure;
        IdentitySources identitySources = IdentitySources::standard();
        // For both listeners; its port, identity, redirect, metadata, handlers and checks are the facade's.
        HTTPWebSocketServer::Configuration listenerDefaults;
    };

    // Builds everything and starts nothing. Throws PKCS12TLSIdentityLoaderError identityMissing when no
    // identity can be had, and the HTTPS listener's error when it cannot be created; a plain listener
    // that cannot be created is left out.
    static std::unique_ptr<OrvantWebServer> create(Configuration configuration);

    OrvantWebServer(const OrvantWebServer&) = delete;
    OrvantWebServer& operator=(const OrvantWebServer&) = delete;
    ~OrvantWebServer();

    // The HTTPS listener, then the plain one.
    void start();
    // Both listeners with their connections, then the coordinator; returns when done.
    void stopSync();
    asio::awaitable<void> stop();

    void disconnectAllClients(const std::string& reason);
    void setServerCursor(bool show);
    void notifyAutostartChanged();
    void updateVerifier(PasswordVerifier verifier);
    // Runs a relay session's virtual channel through the coordinator until the session ends.
    asio::awaitable<void> handleVirtualChannel(std::shared_ptr<WebSocketChannel> channel);

    // The coordinator's providers. Set them after create() and before start(); the restart route's login
    // check reads them at the moment of each check.
    WebSessionProviders providers() const;
    void setProviders(WebSessionProviders providers);

    // The login check the restart route uses, the same a browser session passes: the detailed provider,
    // else the plain one, else the verifier's PBKDF2 key compared in constant time.
    WebLoginResult checkLogin(const std::string& credential) const;

    std::uint16_t httpPort() const { return httpPort_; }
    std::uint16_t httpsPort() const { return httpsPort_; }
    const std::shared_ptr<HTTPWebSocketServer>& httpsServer() const { return httpsServer_; }
    // None when the ports are equal or the plain listener could not be created.
    const std::shared_ptr<HTTPWebSocketServer>& httpServer() const { return httpServer_; }

private:
    // Shared with the restart route, whose requests can outlive the facade.
    struct Login;

    OrvantWebServer(std::uint16_t httpPort, std::uint16_t httpsPort, std::shared_ptr<Login> login);

    const std::uint16_t httpPort_;
    const std::uint16_t httpsPort_;
    const std::shared_ptr<Login> login_;
    std::shared_ptr<HTTPWebSocketServer> httpsServer_;
    std::shared_ptr<HTTPWebSocketServer> httpServer_;
};

} // namespace orvant
