#pragma once

#include "edition/LicensingEdition.h"
#include "platform/runtime/Clock.h"
#include "platform/runtime/Runtime.h"
#include "web-bridge/http/ClientDebugLog.h"
#include "web-bridge/http/ClientLogThrottle.h"
#include "web-bridge/http/HTTPRequest.h"
#include "web-bridge/http/WebClientAssets.h"
#include "web-bridge/lan/LANServerScanner.h"
#include "web-bridge/lan/ServerProbeMetadata.h"

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orvant {

namespace asio = boost::asio;

// A login check of the kind that admits a browser session: a password, grant or resume token in, and
// whether it passed with the refusal's text. It may block (key derivation) and counts failures towards
// the lock-out.
struct WebLoginResult {
    bool success = false;
    std::optional<std::string> error;
};
using WebLoginCheck = std::function<WebLoginResult(const std::string& credential)>;

// The refusal while logins are locked out, in the edition's language, with the whole seconds left (at
// least 1): the browser client tells a lock-out from a wrong password by its words.
std::string loginLockedText(LicensingEdition edition, int seconds);

// Restarts the machine with the administrator's password; returns the text shown on success, throws an
// exception whose what() is shown on failure. Blocks until the restart is handed to the system.
using AuthRestartPerformer =
    std::function<std::string(std::optional<std::string> username, const std::string& password, bool reopenWindows)>;

// What the route table needs of its server. Any function may be left empty.
struct WebRouteContext {
    std::uint16_t port = 0; // the server's own
    // Set on the plain listener: every request is redirected to this HTTPS port.
    std::optional<std::uint16_t> redirectToHTTPSPort;
    ServerProbeMetadataProvider metadataProvider;
    std::shared_ptr<LANServerScanner> scanner;
    // Without it, or without the performer, the restart route refuses every request.
    WebLoginCheck loginCheck;
    AuthRestartPerformer performAuthRestart;
    std::shared_ptr<ClientDebugLog> clientLog;
    // What the log route writes, by source address; without it, every line.
    std::shared_ptr<ClientLogThrottle> logThrottle;
    const WebClientAssets* assets = nullptr;
    std::function<LicensingEdition()> edition;
    // The page stamps and the log lines' times.
    std::shared_ptr<const runtime::Clock> clock;
};

// What a request gets: an answer to send before the connection closes, or the WebSocket upgrade.
struct RouteOutcome {
    Bytes answer;
    std::optional<std::string> upgradeKey; // the trimmed Sec-WebSocket-Key
    Bytes frames;                          // for the upgrade: what came after the head
};

namespace WebRoutes {

// The first route that matches answers: redirect (plain listener), WebSocket upgrade, client log,
// probe, restart, LAN servers, then client files. `ownAddress` is the address the connection reached us
// at, for a redirect whose Host cannot be used; `peerAddress` the one it came from.
asio::awaitable<RouteOutcome> respond(HTTPRequest request, std::shared_ptr<const WebRouteContext> context,
                                      std::optional<std::string> ownAddress, std::string peerAddress = {});

// A GET whose "upgrade" header is "websocket" in any case and that carries a "sec-websocket-key".
bool isWebSocketUpgrade(const HTTPRequest& request);

// The member of a restart request's JSON body that carries the login credential.
inline constexpr const char* credentialMember = "credential";

} // namespace WebRoutes

} // namespace orvant
