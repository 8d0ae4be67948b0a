#pragma once

#include "security/PasswordVerifier.h"
#include "security/TLSIdentity.h"
#include "server-core/clipboard/Pasteboard.h"
#include "web-bridge/RelayBridge.h"
#include "web-bridge/lan/ServerProbeMetadata.h"
#include "web-bridge/sessions/WebSessionCoordinating.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// A report of the native service as the model shows it: what kind of report, and the status line.
class ServiceReport {
public:
    enum class Kind { listening, listenerFailed, stopped, other };

    static ServiceReport listening(std::uint16_t controlPort, std::uint16_t mediaPort);
    // An absent client is shown as "client".
    static ServiceReport negotiating(const std::optional<std::string>& client);
    // `backend` is the display backend's description ("virtualClientNative", "physicalFallback(reason: …)").
    static ServiceReport streaming(const std::string& client, const std::string& backend);
    static ServiceReport listenerFailed(std::string message);
    static ServiceReport failed(const std::string& text);
    static ServiceReport stopped();
    static ServiceReport provisioning();

    Kind kind() const { return kind_; }
    // The status line; for listenerFailed the message alone (the model adds the retry delay).
    const std::string& text() const { return text_; }

private:
    ServiceReport(Kind kind, std::string text)
        : kind_(kind)
        , text_(std::move(text)) {}

    Kind kind_;
    std::string text_;
};

// The native server as the model drives it.
class NativeServiceHandle {
public:
    virtual ~NativeServiceHandle() = default;
    virtual void start() = 0;
    // Stops the listeners and the session before it returns.
    virtual void stopSync() = 0;
    virtual void updatePasswordVerifier(const PasswordVerifier& verifier) = 0;
};

// The web server as the model drives it.
class WebServerHandle {
public:
    virtual ~WebServerHandle() = default;
    virtual void start() = 0;
    virtual void stopSync() = 0;
    virtual void disconnectAllClients(const std::string& reason) = 0;
    virtual void setServerCursor(bool show) = 0;
    virtual void notifyAutostartChanged() = 0;
    virtual void updateVerifier(const PasswordVerifier& verifier) = 0;
    // The browser sessions it runs, for relayed sessions to join.
    virtual std::shared_ptr<WebSessionCoordinating> sessions() const = 0;
};

struct NativeServiceRequest {
    TLSIdentity identity;
    PasswordVerifier verifier;
    std::string serviceName;
    std::uint16_t controlPort = 0;
    std::uint16_t mediaPort = 0;
    bool allowPhysicalFallback = true;
    // From any thread.
    std::function<void(const ServiceReport&)> report;
};

using NativeServiceFactory = std::function<std::unique_ptr<NativeServiceHandle>(NativeServiceRequest)>;

struct WebServerRequest {
    PasswordVerifier verifier;
    TLSIdentity identity;
    std::uint16_t port = 0;
    std::uint16_t httpsPort = 0;
    bool allowPhysicalFallback = true;
    ServerProbeMetadataProvider metadataProvider;
    WebSessionProviders providers;
    // Told, from any thread, when the HTTPS listener fails after start(): web access is down.
    std::function<void(const std::string& description)> onListenerFailure;
};

// How the model makes its servers and reaches the relay's sessions and the grants. Each factory throws
// when its server cannot be created.
struct ModelServers {
    // The identity with this label, made when missing; none when it can be neither loaded nor made.
    std::function<std::optional<TLSIdentity>(std::string_view label)> identity;
    std::function<std::string(const TLSIdentity&)> fingerprint;
    NativeServiceFactory createNativeService;
    std::function<std::unique_ptr<WebServerHandle>(WebServerRequest)> createWebServer;
    // The relay client's sends, and where its session callbacks go (none: no relay here).
    RelayBridge::Relay relay;
    std::function<void(RendezvousClient::Callbacks)> installRelayCallbacks;
    // The browser sessions of relayed sessions while no web server runs (none: those are refused).
    WebSessionCoordinatorFactory makeRelaySessions;
    // Ends every relay session with this reason.
    std::function<void(const std::string& reason)> terminateRelaySessions;
    // Voids every grant link handed out so far.
    std::function<void()> revokeGrants;
    // What browser sessions get besides the login check: resume tokens and the host key (any thread).
    std::function<std::string()> createResumeToken;
    std::function<std::optional<Bytes>()> hostIdentityKey;
    std::function<Bytes(ByteView)> signWithHostKey;

    // The process's own: the PKCS#12 identity, the native server, the built-in web server and its browser
    // sessions, the relay client and the grant manager. `pasteboard` is the desktop's clipboard the
    // sessions follow (none: not followed).
    static ModelServers system(std::shared_ptr<Pasteboard> pasteboard);
};

} // namespace orvant
