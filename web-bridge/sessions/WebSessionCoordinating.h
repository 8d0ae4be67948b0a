#pragma once

#include "protocol/Bytes.h"
#include "security/PasswordVerifier.h"
#include "web-bridge/http/WebRoutes.h"
#include "web-bridge/sessions/WebTrafficSnapshot.h"
#include "web-bridge/websocket/WebSocketChannel.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace orvant {

// The model's login checks, token and key sources and metrics sink, which sessions read when they need
// them. Any may be left empty.
struct WebSessionProviders {
    std::function<bool(const std::string& password)> externalPasswordVerifier;
    // Preferred over the plain one: success, and the refusal's text.
    std::function<WebLoginResult(const std::string& password)> externalPasswordVerifierDetailed;
    std::function<std::string()> sessionResumeTokenProvider;
    // The host's raw Ed25519 public key.
    std::function<std::optional<Bytes>()> hostIdentityKeyProvider;
    // Signs with the host key; may throw.
    std::function<Bytes(ByteView)> hostIdentitySigner;
    // About once a second, not on the main thread.
    std::function<void(const WebTrafficSnapshot&)> onMetricsUpdate;
};

// The providers the model installed, for whoever reads them at the moment. Any thread.
class InstalledProviders {
public:
    WebSessionProviders get() const {
        std::lock_guard guard(lock_);
        return providers_;
    }
    void set(WebSessionProviders providers) {
        std::lock_guard guard(lock_);
        providers_ = std::move(providers);
    }

private:
    mutable std::mutex lock_; // guards providers_
    WebSessionProviders providers_;
};

// What the web server facade needs of the coordinator that runs every browser session, direct or relayed.
class WebSessionCoordinating {
public:
    virtual ~WebSessionCoordinating() = default;

    // Runs one session on the channel and returns when it has ended; a stopped coordinator closes the
    // channel at once with "disconnect".
    virtual asio::awaitable<void> handle(std::shared_ptr<WebSocketChannel> channel) = 0;
    // Stops for good: every client channel closed with "disconnect", the shared capture stopped.
    virtual void stopSync() = 0;
    virtual void disconnectAllClients(const std::string& reason) = 0;
    virtual void setServerCursor(bool show) = 0;
    virtual void notifyAutostartChanged() = 0;
    virtual void updateVerifier(PasswordVerifier verifier) = 0;

    virtual WebSessionProviders providers() const = 0;
    virtual void setProviders(WebSessionProviders providers) = 0;
};

// Builds the coordinator for a facade: the verifier, whether a session may fall back to the physical
// display, and the metadata provider for the login answer.
using WebSessionCoordinatorFactory = std::function<std::shared_ptr<WebSessionCoordinating>(
    PasswordVerifier verifier, bool allowPhysicalFallback, ServerProbeMetadataProvider metadataProvider)>;

} // namespace orvant
