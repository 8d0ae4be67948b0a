#include "platform/discovery/ProbeClient.h"
#include "platform/log/testing/StderrLines.h"
#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/DescriptorLimit.h"
#include "protocol/JSONText.h"
#include "security/Base64.h"
#include "security/Ed25519Key.h"
#include "web-bridge/OrvantWebServer.h"
#include "web-bridge/shared-capture/BrowserMediaFrames.h"
#include "web-bridge/testing/BrowserSessionHarness.h"
#include "web-bridge/testing/TLSBrowser.h"
#include "web-bridge/testing/WebTestSupport.h"

#include <fstream>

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
    using Adjustment = std::function<void(HTTPWebSocketServer::Configuration&)>;

    void serve(SessionHarness::Options options = {}, const Adjustment& adjust = {}) {
        harness = std::make_unique<SessionHarness>(std::move(options));
        OrvantWebServer::Configuration facade{.verifier = PasswordVerifier::create("unused", 1000)};
        facade.identity = testing::webTestIdentity();
        facade.httpsPort = 0;
        facade.port = 0;
        facade.makeCoordinator = [this](PasswordVerifier, bool, ServerProbeMetadataProvider) {
            return std::static_pointer_cast<WebSessionCoordinating>(harness->coordinator);
        };
        facade.listenerDefaults = configuration();
        if (adjust)
            adjust(facade.listenerDefaults);
        server = OrvantWebServer::create(std::move(facade));
        server->setProviders(harness->coordinator->providers());
        server->start();
    }

    // A host that signs its handshakes, so browsers log in as the browser client does.
    void serveSigned(const Adjustment& adjust = {}) {
        SessionHarness::Options options;
        const Bytes publicKey = hostIdentityKey;
        options.providers.hostIdentityKeyProvider = [publicKey] { return std::optional<Bytes>(publicKey); };
        options.providers.hostIdentitySigner = [key = hostKey](ByteView payload) {
            const auto signature = key.sign(payload);
            return Bytes(signature->begin(), signature->end());
        };
        serve(std::move(options), adjust);
    }

    std::uint16_t port() const { return server->httpsServer()->port(); }

    // A legitimate browser from 127.0.0.1: the page, then a signed handshake and the login, within 5 s.
    void browserLogsInWithinFiveSeconds(const std::string& context) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_TRUE(exchange(port(), "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n").starts_with("HTTP/1.1 200 OK"))
            << context;
        TLSBrowser browser(port());
        ASSERT_TRUE(browser.connected()) << context;
        EXPECT_TRUE(browser.logIn(SessionHarness::password, hostIdentityKey)) << context;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << context;
    }

    static testing::WebTestClient::Options from(const std::string& address) {
        testing::WebTestClient::Options options;
        options.source = address;
        return options;
    }

    void TearDown() override {
        if (server)
            server->stopSync();
    }

    std::unique_ptr<SessionHarness> harness;
    std::unique_ptr<OrvantWebServer> server;
    const Ed25519PrivateKey hostKey = Ed25519PrivateKey::generate();
    const Bytes hostIdentityKey = [this] {
        const auto key = hostKey.publicKey();
        return Bytes(key.begin(), key.end());
    }();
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

// ---- strangers beside a browser ----

// Strangers from two addresses open all the connections they can without a password: heads never finished
// and WebSockets that never log in, 150 from each.
TEST_F(WebSessionOverTLS, IdleConnectionsFromTwoAddressesKeepNoBrowserOut) {
    // Both ends of 300 connections live in this process: it raises its descriptor limit as the host does
    // at start (a user's soft limit is often 1,024).
    system::raiseDescriptorLimit();
    serveSigned();
    std::vector<std::unique_ptr<testing::WebTestClient>> strangers;
    for (const char* address : {"127.0.0.2", "127.0.0.3"}) {
        for (int i = 0; i < 150; ++i) {
            auto stranger = std::make_unique<testing::WebTestClient>(port(), from(address));
            if (i % 2 == 0)
                stranger->write(std::string("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
            else
                stranger->upgrade();
            strangers.push_back(std::move(stranger));
        }
    }
    browserLogsInWithinFiveSeconds("beside 300 idle connections");
    // Each address kept to its share of the connections not logged in.
    EXPECT_LE(server->httpsServer()->activeConnectionCount(), 2u * 32 + 2);
}

// With every place taken by strangers of many addresses, a new connection closes the oldest idle one;
// a browser that has logged in keeps its connection.
TEST_F(WebSessionOverTLS, WhenAllPlacesAreTakenTheOldestIdleConnectionGoesAndNoLoggedInOne) {
    serveSigned([](HTTPWebSocketServer::Configuration& configuration) {
        configuration.limits = WebServerLimits({.maximumConnections = 8, .maximumConnectionsPerAddress = 2});
    });
    TLSBrowser first(port());
    ASSERT_TRUE(first.logIn(SessionHarness::password, hostIdentityKey));
    std::vector<std::unique_ptr<testing::WebTestClient>> strangers;
    for (int address = 10; address < 20; ++address) {
        for (int i = 0; i < 2; ++i) {
            strangers.push_back(std::make_unique<testing::WebTestClient>(port(), from("127.0.0." + std::to_string(address))));
            strangers.back()->upgrade();
        }
    }
    EXPECT_TRUE(strangers.front()->closesWithin(std::chrono::seconds(10)));
    EXPECT_FALSE(strangers.back()->closesWithin(std::chrono::milliseconds(50)));
    browserLogsInWithinFiveSeconds("beside 20 idle WebSockets from 10 addresses");
    first.send(R"({"type":"setViewOnly","enabled":true})");
    EXPECT_TRUE(first.nextText()) << "the first browser's session ended";
}

// A stranger sends the log route 60 lines a second for three seconds, the first of each second with a
// body of half a megabyte; a browser logs its own beside it.
TEST_F(WebSessionOverTLS, AStrangerFloodingTheLogRouteGrowsTheHostLogByALineASecond) {
    auto clock = std::make_shared<runtime::testing::FakeClock>();
    serveSigned([clock](HTTPWebSocketServer::Configuration& configuration) { configuration.clock = clock; });
    testing::StderrLines hostLog;
    auto logLine = [this](const std::string& address, const std::string& message) {
        testing::WebTestClient client(port(), from(address));
        client.write("GET /log?msg=" + message + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        EXPECT_TRUE(client.readUntil("\r\n\r\nOK").ends_with("OK"));
    };
    for (int second = 0; second < 3; ++second) {
        testing::WebTestClient large(port(), from("127.0.0.2"));
        const std::string body = "flood-" + std::to_string(second) + "-large " + std::string(512 * 1024, 'x');
        large.write("POST /log HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: " + std::to_string(body.size()) +
                    "\r\n\r\n" + body);
        EXPECT_TRUE(large.readUntil("\r\n\r\nOK").ends_with("OK"));
        for (int i = 1; i < 60; ++i)
            logLine("127.0.0.2", "flood-" + std::to_string(second) + "-" + std::to_string(i));
        logLine("127.0.0.1", "browser-" + std::to_string(second));
        clock->advance(std::chrono::seconds(1));
    }
    TLSBrowser browser(port());
    EXPECT_TRUE(browser.logIn(SessionHarness::password, hostIdentityKey));

    // The stranger's burst of ten, then one line a second.
    EXPECT_EQ(hostLog.countContaining("WebClient: flood-"), 12u);
    EXPECT_EQ(hostLog.countContaining("WebClient: browser-"), 3u);
    EXPECT_EQ(hostLog.countContaining("(50 earlier lines from 127.0.0.2 left out)"), 1u);
    EXPECT_EQ(hostLog.countContaining("(59 earlier lines from 127.0.0.2 left out)"), 1u);
    // A few short lines a second in all: the stranger's, the browser's, its login's and the server's own.
    EXPECT_LE(hostLog.count(), 12u + 3 + 20);
    EXPECT_LT(hostLog.text().size(), 16u * 1024);
    // The client log takes a burst and then ten lines a second from the stranger.
    std::ifstream file(folder.path() / "state" / "client_debug.txt");
    std::size_t flooded = 0;
    for (std::string line; std::getline(file, line);)
        flooded += line.find("] flood-") != std::string::npos;
    EXPECT_EQ(flooded, 50u + 10 + 10);
}

// A stranger asks for the LAN servers again and again while a browser logs in; every probe of the sweep
// of 127.0.0.0/24 waits for its time-out.
TEST_F(WebSessionOverTLS, RepeatedLANScansHoldAtMostTheBoundOfDescriptorsWhileABrowserLogsIn) {
    testing::SilentPort silent;
    LANServerScanner::Settings scan;
    scan.subnets = std::vector<std::string>{"127.0.0"};
    scan.editionPorts = {silent.port()};
    scan.clock = std::make_shared<runtime::testing::FakeClock>(); // each sweep ends by its time-outs
    scan.prober = ProbeClient::make(std::chrono::milliseconds(300), std::chrono::milliseconds(500));
    serveSigned([&scan](HTTPWebSocketServer::Configuration& configuration) {
        configuration.scanner = LANServerScanner::create(scan);
    });
    testing::DescriptorSampler descriptors;
    for (int round = 0; round < 3; ++round) {
        std::vector<std::unique_ptr<testing::WebTestClient>> strangers;
        for (int i = 0; i < 4; ++i) {
            strangers.push_back(std::make_unique<testing::WebTestClient>(port(), from("127.0.0.2")));
            strangers.back()->write(std::string("GET /api/lan-servers HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
        }
        browserLogsInWithinFiveSeconds("during scan " + std::to_string(round));
        for (auto& stranger : strangers)
            EXPECT_TRUE(stranger->readAll().starts_with("HTTP/1.1 200 OK"));
    }
    // The probes, both ends of the strangers' and the browser's connections (the server is this process),
    // and the sampler's own.
    EXPECT_LE(descriptors.stop(), scan.maximumProbesInFlight + 48);
}

} // namespace
} // namespace orvant
