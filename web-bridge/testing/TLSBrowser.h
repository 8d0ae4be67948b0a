#pragma once

#include "web-bridge/testing/BrowserE2EEPeer.h"
#include "web-bridge/testing/WebTestSupport.h"

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace orvant::testing {

// A browser of our own on a loopback TLS WebSocket: masked text frames out, the host's frames in, the
// encryption done as the browser client does it.
class TLSBrowser {
public:
    explicit TLSBrowser(std::uint16_t port, WebTestClient::Options options = {});

    void sendPlain(const std::string& json);
    void send(const std::string& json);

    // The next text, opened when it came sealed ("sealed": true added); binary frames on the way are kept.
    std::optional<nlohmann::json> nextText();
    // Passes texts over until one of `type`; none when none came within `within` (frames and other texts
    // may keep coming meanwhile).
    std::optional<nlohmann::json> waitFor(const std::string& type, std::chrono::milliseconds within = std::chrono::seconds(20));
    // Binary frames, opened once encryption is ready, until `count` have come; texts on the way are passed
    // over.
    bool readFrames(std::size_t count);

    // The handshake, the host's signature checked with `hostIdentityKey`, then a sealed login; true when
    // it succeeded.
    bool logIn(const std::string& password, const Bytes& hostIdentityKey);

    BrowserE2EEPeer peer;
    std::vector<Bytes> frames;
    std::string upgradeAnswer;
    // Whether the connection's TLS handshake succeeded.
    bool connected() const { return client_.connected(); }

private:
    WebTestClient client_;
};

} // namespace orvant::testing
