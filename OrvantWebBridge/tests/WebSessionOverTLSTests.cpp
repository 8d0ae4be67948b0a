/*
 * Runs whole browser sessions against a real server over its HTTPS listener, from key agreement
 * and login to sealed messages and video frames. A test calls serve() first, which wires a
 * SessionHarness's coordinator into an OrvantWebServer and starts it, and then connects a
 * TLSBrowser to the port that was bound. What the browser sends reaches the harness through the
 * server, and media emitted on the harness's pipeline comes back the same way.
 */
#include "OrvantWebBridge/BrowserMediaFrames.h"
#include "OrvantWebBridge/OrvantWebServer.h"
#include "OrvantWebBridge/tests/BrowserSessionHarness.h"
#include "OrvantWebBridge/tests/TLSBrowser.h"
#include "OrvantWebBridge/tests/WebTestSupport.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "security/Ed25519Key.h"

#include <gtest/gtest.h>

namespace orvant {
namespace {

using testing::SessionHarness;
using testing::TLSBrowser;
using testing::fakeAccessUnit;

std::string text(const nlohmann::json& message) {
    return jsonText(message);
}

class WebSessionOverTLS : public testing::WebServerTest {
protected:
    void serve(SessionHarness::Options options = {}) {
        harness = std::make_unique<SessionHarness>(std::move(options));
        OrvantWebServer::Configuration facade{.verifier = PasswordVerifier::create("unused", 1000)};
        facade.identity = testing::webTestIdentity();
        // Port 0 lets the system pick a free port, so tests have to ask httpsServer()->port()
        // after start().
        facade.httpsPort = 0;
        facade.port = 0;
        // The arguments are ignored, so the "unused" password above plays no part; logins use
        // SessionHarness::password. The lambda reads harness when it is called, so harness must be
        // set by then.
        facade.makeCoordinator = [this](PasswordVerifier, bool, ServerProbeMetadataProvider) {
            return std::static_pointer_cast<WebSessionCoordinating>(harness->coordinator);
        };
        facade.listenerDefaults = configuration();
        server = OrvantWebServer::create(std::move(facade));
        server->setProviders(harness->coordinator->providers());
        server->start();
    }

    void TearDown() override {
        // The server is null if serve() did not get as far as creating it.
        if (server)
            server->stopSync();
    }

    // Declared before server, so it is destroyed after it.
    std::unique_ptr<SessionHarness> harness;
    std::unique_ptr<OrvantWebServer> server;
};

TEST_F(WebSessionOverTLS, TheBrowserChecksTheHostsSignatureAndTheKeysAgree) {
    const Ed25519PrivateKey hostKey = Ed25519PrivateKey::generate();
    const auto publicKey = hostKey.publicKey();
    SessionHarness::Options options;
    // Both lambdas capture by value because the harness belongs to the fixture and outlives the
    // locals of the test body.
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
    // Had the plain login been answered, that reply would be the next text and the success check
    // below would fail.
    browser.send(text({{"type", "auth"}, {"password", SessionHarness::password}}));
    const auto result = browser.nextText();
    ASSERT_TRUE(result);
    EXPECT_EQ((*result)["type"], "authResult");
    EXPECT_TRUE((*result)["success"]);
    // The default of false makes a reply without the "sealed" mark fail here.
    EXPECT_TRUE(result->value("sealed", false));

    browser.send(R"({"type":"capabilities","width":1280,"height":720})");
    const auto ready = browser.waitFor("sessionReady");
    ASSERT_TRUE(ready);
    EXPECT_TRUE(ready->value("sealed", false));
    harness->pipeline()->emit(fakeAccessUnit(true, 2000, 0.5));
    // One emitted access unit yields two frames, the configuration first and then the unit itself.
    ASSERT_TRUE(browser.readFrames(2));
    EXPECT_EQ(browser.frames[0].at(0), BrowserMediaFrames::configurationTag);
    EXPECT_EQ(browser.frames[1].at(0), BrowserMediaFrames::accessUnitTag);
    EXPECT_EQ(browser.frames[1].size(), BrowserMediaFrames::accessUnitHeadLength + 2000);
}

TEST_F(WebSessionOverTLS, AKeyOfTheWrongSizeLeavesADirectSessionPlain) {
    serve();
    TLSBrowser browser(server->httpsServer()->port());
    ASSERT_TRUE(browser.upgradeAnswer.starts_with("HTTP/1.1 101")) << browser.upgradeAnswer;
    // An uncompressed P-256 point takes 65 bytes, 0x04 and two 32-byte coordinates, so 64 bytes is
    // one short.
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
    // The login above went in plain, so a sealed reply shows that a later hello turns on
    // encryption for a session already logged in.
    browser.send(R"({"type":"setViewOnly","enabled":true})");
    const auto changed = browser.nextText();
    ASSERT_TRUE(changed);
    EXPECT_TRUE(changed->value("sealed", false));
}

} // namespace
} // namespace orvant
