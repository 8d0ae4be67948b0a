/*
 * Plays a browser over a real TLS WebSocket: construction connects and upgrades, logIn() agrees
 * keys through the peer, and from then on send() seals what goes out while the readers open what
 * comes in. Both readers draw on the same connection, so a text one call passes over is gone for
 * the next, while binary frames gather in one shared list.
 */
#include "web-bridge/testing/TLSBrowser.h"

#include "protocol/JSONText.h"

namespace orvant::testing {

TLSBrowser::TLSBrowser(std::uint16_t port, WebTestClient::Options options)
    : client_(port, std::move(options)) {
    if (client_.connected())
        upgradeAnswer = client_.upgrade();
}

void TLSBrowser::sendPlain(const std::string& json) {
    client_.write(maskedFrame(0x81, Bytes(json.begin(), json.end())));
}

void TLSBrowser::send(const std::string& json) {
    sendPlain(peer.sealEnvelope(json));
}

std::optional<nlohmann::json> TLSBrowser::nextText() {
    for (;;) {
        std::optional<ServerFrame> frame = client_.readFrame();
        if (!frame)
            return std::nullopt;
        if (frame->firstByte == 0x82) {
            // A frame that does not open is kept as empty bytes, so it still counts towards
            // readFrames().
            frames.push_back(peer.isReady() ? peer.openFrame(frame->payload).value_or(Bytes{}) : frame->payload);
            continue;
        }
        if (frame->firstByte != 0x81)
            return std::nullopt;
        std::string text(frame->payload.begin(), frame->payload.end());
        nlohmann::json message = nlohmann::json::parse(text, nullptr, false);
        if (message.value("type", "") == "e2ee") {
            std::optional<std::string> opened = peer.openEnvelope(text);
            if (!opened)
                return nlohmann::json{{"type", "unopened"}};
            message = nlohmann::json::parse(*opened, nullptr, false);
            message["sealed"] = true;
        }
        return message;
    }
}

std::optional<nlohmann::json> TLSBrowser::waitFor(const std::string& type, std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    // The deadline is checked between texts; a wait inside nextText() lasts as long as the
    // client's own read timeout.
    while (std::chrono::steady_clock::now() < deadline) {
        std::optional<nlohmann::json> message = nextText();
        if (!message)
            return std::nullopt;
        if (message->value("type", "") == type)
            return message;
    }
    return std::nullopt;
}

bool TLSBrowser::readFrames(std::size_t count) {
    // The count includes frames kept earlier: with 2 there and a count of 5, three more are read.
    while (frames.size() < count) {
        std::optional<ServerFrame> frame = client_.readFrame();
        if (!frame || (frame->firstByte != 0x82 && frame->firstByte != 0x81))
            return false;
        if (frame->firstByte == 0x81)
            continue;
        frames.push_back(peer.isReady() ? peer.openFrame(frame->payload).value_or(Bytes{}) : frame->payload);
    }
    return true;
}

bool TLSBrowser::logIn(const std::string& password, const Bytes& hostIdentityKey) {
    sendPlain(peer.clientHello());
    const std::optional<nlohmann::json> hello = waitFor("e2ee_server_hello");
    if (!hello || !peer.acceptServerHello(jsonText(*hello), hostIdentityKey))
        return false;
    send(jsonText(nlohmann::json{{"type", "auth"}, {"password", password}}));
    const std::optional<nlohmann::json> result = waitFor("authResult");
    // A success that arrived unsealed lacks the mark nextText() adds, and so fails the login.
    return result && result->value("success", false) && result->value("sealed", false);
}

} // namespace orvant::testing
