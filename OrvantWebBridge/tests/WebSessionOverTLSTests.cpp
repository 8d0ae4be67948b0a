#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/OrvantWebServer.h"
#include "OrvantWebBridge/tests/BrowserSessionHarness.h"
#include "OrvantWebBridge/tests/WebTestSupport.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "security/Ed25519Key.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::SessionHarness;
using testing::fakeAccessUnit;

std::string text(const nlohmann::json& message) {
    return jsonText(message);
}

// A browser of our own on a loopback TLS WebSocket: masked text frames out, the host's frames in, the
// encryption done as the browser client does it.
class TLSBrowser {
public:
    explicit TLSBrowser(std::uint16_t port)
        : client_(port) {
        upgradeAnswer = client_.upgrade();
    }

    void sendPlain(const std::string& json) { client_.write(testing::maskedFrame(0x81, Bytes(json.begin(), json.end()))); }
    void send(const std::string& json) { sendPlain(peer.sealEnvelope(json)); }

    // The next text, opened when it came sealed; binary frames on the way are kept.
    std::optional<nlohmann::json> nextText() {
        for (;;) {
            std::optional<testing::ServerFrame> frame = client_.readFrame();
            if (!frame)
                return std::nullopt;
            if (frame->firstByte == 0x82) {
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
    std::optional<nlohmann::json> waitFor(const std::string& type) {
        while (std::optional<nlohmann::json> message = nextText())
            if (message->value("type", "") == type)
                return message;
        return std::nullopt;
    }
    // Binary frames until `count` have come; texts on the way are passed over.
    bool readFrames(std::size_t count) {
        while (frames.size() < count) {
            std::optional<testing::ServerFrame> frame = client_.readFrame();
            if (!frame || (frame->firstByte != 0x82 && frame->firstByte != 0x81))
                return false;
            if (frame->firstByte == 0x81)
                continue;
            frames.push_back(peer.isReady() ? peer.openFrame(frame->payload).value_or(Bytes{}) : frame->payload);
        }
        return true;
    }

    testing::BrowserE2EEPeer peer;
    std::vector<Bytes> frames;
    std::string upgradeAnswer;

private:
    testing::WebTestClient client_;
};

class WebSessionOverTLS : public testing::WebServerTest {
protected:
    void serve(SessionHarness::Options options = {}) {
        harness = std::make_unique<SessionHarness>(std::move(options));
        OrvantWebServer::Configuration facade{.verifier = PasswordVerifier::create("unused", 1000)};
        facade.identity = testing::webTestIdentity();
        facade.httpsPort = 0;
        facade.port = 0;
        facade.makeCoordinator = [this](PasswordVerifier, bool, ServerProbeMetadataProvider) {
            return std::static_pointer_cast<WebSessionCoordinating>(harness->coordinator);
        };
        facade.listenerDefaults = configuration();
        server = OrvantWebServer::create(std::move(facade));
        server->setProviders(harness->coordinator->providers());
        server->start();
    }

    void TearDown() override {
        if (server)
            server->stopSync();
    }

    std::unique_ptr<SessionHarness> harness;
    std::unique_ptr<OrvantWebServer> server;
};

TEST_F(WebSessionOverTLS, TheBrowserChecksTheHostsSignatureAndTheKeysAgree) {
    const Ed25519PrivateKey hostKey = Ed25519PrivateKey::generate();
    const auto publicKey = hostKey.publicKey();
    SessionHarness::Options options;
    options.providers.hostIdentityKeyProvider = [publicKey] { return std::optional<Bytes>(Bytes(publicKey.begin(), publicKey.end())); };
    options.providers.hostIdentitySigner = [hostKey](ByteView payload) {
        const auto signature = hostKey.sign(payload);
        return Bytes(signature->begin(), signature->end());
    };
    serve(std::move(options));

    TLSBrowser browser(server->httpsServer()->port());
    browser.sendPlain(browser.peer.clientHello());
    const auto hello = browser.waitFor("e2ee_server_hello");
    ASSERT_TRUE(hello);
    ASSERT_TRUE(browser.peer.acceptServerHello(jsonText(*hello), Bytes(publicKey.begin(), publicKey.end())));
    // The plain login is ignored; the sealed one is taken and answered sealed.
    browser.sendPlain(text({{"type", "auth"}, {"password", "wrong"}}));
    browser.send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser.nextText();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["type"], "authResult");
    EXPECT_TRUE((*result)["success"]);
    EXPECT_TRUE(result->value("sealed", false));

    browser.send(R"({"type":"capabilities","width":1280,"height":720})");
    const auto ready = browser.waitFor("sessionReady");
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->value("sealed", false));
    harness->pipeline()->emit(fakeAccessUnit(true, 2000, 0.5));
    ASSERT_TRUE(browser.readFrames(2));
    EXPECT_EQ(browser.frames[0].at(0), BrowserMediaFrames::configurationTag);
    EXPECT_EQ(browser.frames[1].at(0), BrowserMediaFrames::accessUnitTag);
    EXPECT_EQ(browser.frames[1].size(), BrowserMediaFrames::accessUnitHeadLength + 2000);
}

TEST_F(WebSessionOverTLS, AKeyOfTheWrongSizeLeavesADirectSessionPlain) {
    serve();
    TLSBrowser browser(server->httpsServer()->port());
    ASSERT_TRUE(browser.upgradeAnswer.starts_with("HTTP/1.1 101")) << browser.upgradeAnswer;
    browser.sendPlain(text({{"type", "e2ee_client_hello"},
                                {"client_ecdh_pub", base64::encode(Bytes(64, 0x04))},
                                {"client_nonce", base64::encode(Bytes(32, 7))}}));
    const auto error = browser.nextText();
    ASSERT_TRUE(error);
    EXPECT_EQ(jsonText(*error), R"({"error":"Invalid ECDH P-256 public key format","type":"e2ee_error"})");
    // On a direct channel a plain login is still taken.
    browser.sendPlain(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser.nextText();
    ASSERT_TRUE(result);
    EXPECT_TRUE((*result)["success"]);
    EXPECT_FALSE(result->value("sealed", false));

    // Without a signer the hello still comes, its signature empty.
    browser.sendPlain(browser.peer.clientHello());
    const auto hello = browser.waitFor("e2ee_server_hello");
    ASSERT_TRUE(hello);
    EXPECT_EQ((*hello)["signature"], "");
    EXPECT_EQ((*hello)["host_identity_pub"], "");
    ASSERT_TRUE(browser.peer.acceptServerHello(jsonText(*hello)));
    browser.send(R"({"type":"setViewOnly","enabled":true})");
    const auto changed = browser.nextText();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->value("sealed", false));
}

} // namespace
} // namespace orvant
