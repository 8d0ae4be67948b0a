#pragma once

#include "platform/network/WebSocketTask.h"

#include <cstdint>
#include <memory>
#include <string>

namespace orvant {

// Where a secure WebSocket client connects: "wss://host:port/target".
struct WebSocketEndpoint {
    std::string host; // a DNS name, or an IP address (IPv6 without brackets)
    std::uint16_t port = 443;
    std::string target = "/";
};

// Makes the WebSocket client tasks of one owner (the stand-in for a URL session).
class WebSocketClientSession {
public:
    virtual ~WebSocketClientSession() = default;
    virtual std::shared_ptr<WebSocketTask> makeTask(const WebSocketEndpoint& endpoint) = 0;
};

struct WebSocketClientSettings {
    // PEM certificates trusted beside the system's trust store, for a deployment's own CA (tests use
    // theirs). Verification itself is never switched off.
    std::string additionalTrustAnchorsPEM;
    // Largest message accepted from a server; a larger one fails the task.
    std::uint64_t maximumMessageBytes = 32 * 1024 * 1024;
};

// Secure WebSockets only, over TLS 1.2 or 1.3: the server's chain is verified against the system's
// trust store (and the additional anchors), its name or address must match the certificate, and the name
// goes out as SNI. Each task runs on a strand of its own on a context of the pool. Throws
// std::invalid_argument when the additional anchors are not PEM certificates.
std::shared_ptr<WebSocketClientSession> makeWebSocketClientSession(WebSocketClientSettings settings = {});

} // namespace orvant
