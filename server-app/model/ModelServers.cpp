/*
 * Turns native service states into status lines, and wires the table of functions through which
 * the model makes its servers and reaches the process-wide relay client, grants and keys.
 * ModelServers::system() prepares one environment for the native server and one for browser
 * sessions, then moves each into a factory. The browser session factory is shared: the web server
 * uses it while it is being created, and relayed sessions can use it directly. What the web server
 * made is handed back through an adapter that holds both the server and its sessions. The relay,
 * grant and host key entries capture nothing and look up the shared object on each call.
 */
#include "server-app/model/ModelServers.h"

#include "rendezvous/HostIdentityManager.h"
#include "rendezvous/PasswordManager.h"
#include "rendezvous/RendezvousClient.h"
#include "rendezvous/SessionGrantManager.h"
#include "security/PKCS12TLSIdentityLoader.h"
#include "security/TLSIdentityInspector.h"
#include "server-app/model/ModelHost.h"
#include "server-app/model/NativeService.h"
#include "server-core/power/AutoLaunchManager.h"
#include "web-bridge/OrvantWebServer.h"
#include "web-bridge/sessions/WebSessionCoordinator.h"

namespace orvant {

// With ports 5000 and 5001 the line reads "Listening — control 5000, media 5001".
ServiceReport ServiceReport::listening(std::uint16_t controlPort, std::uint16_t mediaPort) {
    return {Kind::listening,
            "Listening — control " + std::to_string(controlPort) + ", media " + std::to_string(mediaPort)};
}

// Only an absent name is replaced; a name that is present but empty is shown as it is, leaving
// nothing before the ellipsis.
ServiceReport ServiceReport::negotiating(const std::optional<std::string>& client) {
    return {Kind::other, "Negotiating with " + client.value_or("client") + "…"};
}

ServiceReport ServiceReport::streaming(const std::string& client, const std::string& backend) {
    return {Kind::other, "Streaming to " + client + " — " + backend};
}

ServiceReport ServiceReport::listenerFailed(std::string message) {
    return {Kind::listenerFailed, std::move(message)};
}

// Shares Kind::other with negotiating, streaming and provisioning, so a caller that looks at
// kind() alone can't tell this failure from progress; only listenerFailed has a kind of its own.
ServiceReport ServiceReport::failed(const std::string& text) {
    return {Kind::other, "Error: " + text};
}

// The text is empty, so whoever shows it has to supply the wording for the stopped state.
ServiceReport ServiceReport::stopped() {
    return {Kind::stopped, {}};
}

ServiceReport ServiceReport::provisioning() {
    return {Kind::other, "Creating client-native virtual display…"};
}

namespace {

// Owns the server alone but shares the sessions, so a relayed session that took them from
// sessions() keeps the coordinator alive after this handle is gone.
class WebServerAdapter final : public WebServerHandle {
public:
    WebServerAdapter(std::unique_ptr<OrvantWebServer> server, std::shared_ptr<WebSessionCoordinating> sessions)
        : server_(std::move(server))
        , sessions_(std::move(sessions)) {}

    void start() override { server_->start(); }
    void stopSync() override { server_->stopSync(); }
    void disconnectAllClients(const std::string& reason) override { server_->disconnectAllClients(reason); }
    void setServerCursor(bool show) override { server_->setServerCursor(show); }
    void notifyAutostartChanged() override { server_->notifyAutostartChanged(); }
    void updateVerifier(const PasswordVerifier& verifier) override { server_->updateVerifier(verifier); }
    std::shared_ptr<WebSessionCoordinating> sessions() const override { return sessions_; }

private:
    std::unique_ptr<OrvantWebServer> server_;
    std::shared_ptr<WebSessionCoordinating> sessions_;
};

} // namespace

ModelServers ModelServers::system(std::shared_ptr<Pasteboard> pasteboard) {
    NativeServerEnvironment nativeEnvironment;
    // Copied here because the next line moves the pointer away; with the two swapped, the native
    // server would get a null pasteboard.
    nativeEnvironment.pasteboard = pasteboard;
    WebSessionEnvironment webEnvironment = WebSessionEnvironment::system(std::move(pasteboard));
    // A plain pointer to the process's single manager, which this environment does not own. It has
    // to be set before the environment is moved into the factory below.
    webEnvironment.autoLaunch = &processAutoLaunch();
    // The restart route runs the same restart the browser sessions' restart message does.
    AuthRestartPerformer performAuthRestart = webEnvironment.performAuthRestart;
    // Empties webEnvironment, so everything needed from it, such as the restart performer, is
    // copied out first.
    WebSessionCoordinatorFactory makeCoordinator = WebSessionCoordinator::factory(std::move(webEnvironment));
    ModelServers servers;
    // Tries twice: first load or create by label, then the loader's default identity, which is
    // asked for without the label. A standard exception from the first attempt is swallowed, and
    // none is returned only when the second fails too.
    servers.identity = [](std::string_view label) -> std::optional<TLSIdentity> {
        try {
            return PKCS12TLSIdentityLoader::getOrCreateDefaultIdentity(label);
        } catch (const std::exception&) {
        }
        try {
            return PKCS12TLSIdentityLoader::defaultIdentity();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    servers.fingerprint = [](const TLSIdentity& identity) {
        return TLSIdentityInspector::sha256Fingerprint(identity);
    };
    servers.createNativeService = nativeServiceFactory(std::move(nativeEnvironment));
    // A copy of the factory the web server wraps below, so relayed sessions made without a web
    // server run in the same environment.
    servers.makeRelaySessions = makeCoordinator;
    servers.createWebServer = [makeCoordinator, performAuthRestart](WebServerRequest request) -> std::unique_ptr<WebServerHandle> {
        // The server makes its sessions once, while it is created; relayed sessions join the same.
        auto made = std::make_shared<std::shared_ptr<WebSessionCoordinating>>();
        // Wraps the factory to remember what it made. The result goes into a shared slot because
        // std::function copies its target: each copy of this lambda must write to the one place
        // that is read after create() returns.
        WebSessionCoordinatorFactory keepingSessions = [makeCoordinator, made](PasswordVerifier verifier,
                                                                               bool allowPhysicalFallback,
                                                                               ServerProbeMetadataProvider metadata) {
            *made = makeCoordinator(std::move(verifier), allowPhysicalFallback, std::move(metadata));
            return *made;
        };
        // The verifier and identity are copied from the request, while the failure handler is
        // moved, so the request no longer holds a usable handler after this.
        OrvantWebServer::Configuration configuration{.verifier = request.verifier,
                                                     .identity = request.identity,
                                                     .port = request.port,
                                                     .httpsPort = request.httpsPort,
                                                     .allowPhysicalFallback = request.allowPhysicalFallback,
                                                     .metadataProvider = request.metadataProvider,
                                                     .makeCoordinator = keepingSessions,
                                                     .performAuthRestart = performAuthRestart,
                                                     .onListenerFailure = std::move(request.onListenerFailure)};
        auto server = OrvantWebServer::create(std::move(configuration));
        // Done before the handle is returned, so the providers are in place by the time anyone can
        // call start() through it. The slot is read on the next line, after create() has had its
        // chance to fill it.
        server->setProviders(std::move(request.providers));
        return std::make_unique<WebServerAdapter>(std::move(server), *made);
    };
    servers.relay = RelayBridge::Relay::of(RendezvousClient::shared());
    servers.installRelayCallbacks = [](RendezvousClient::Callbacks callbacks) {
        RendezvousClient::shared().setCallbacks(std::move(callbacks));
    };
    servers.terminateRelaySessions = [](const std::string& reason) {
        RendezvousClient::shared().terminateAllRelaySessions(reason);
    };
    servers.revokeGrants = [] {
        SessionGrantManager::shared().revokeAllGrants();
    };
    servers.createResumeToken = [] {
        return PasswordManager::createSessionResumeToken();
    };
    // Asking for the public key may create the private one. A standard exception becomes none, so
    // the caller sees a missing key instead of a throw.
    servers.hostIdentityKey = []() -> std::optional<Bytes> {
        try {
            auto key = HostIdentityManager::shared().getOrCreatePrivateKey().publicKey();
            return Bytes(key.begin(), key.end());
        } catch (const std::exception&) {
            return std::nullopt;
        }
    };
    // Unlike hostIdentityKey, this catches nothing: a failure to get the key or to sign reaches
    // the caller as an exception.
    servers.signWithHostKey = [](ByteView data) {
        auto signature = HostIdentityManager::shared().sign(data);
        return Bytes(signature.begin(), signature.end());
    };
    return servers;
}

} // namespace orvant
