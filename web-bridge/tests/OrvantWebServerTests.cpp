/*
 * Exercises the web server facade over real sockets: which listeners it builds from its ports,
 * where its TLS identity comes from, how it checks logins and how a listener failure reaches the
 * owner. Browser sessions are replaced by a recorder that keeps an ordered list of calls, and the
 * facade obtains it through the coordinator factory in its configuration. Each test takes the same
 * base configuration, changes the fields it is about and creates the facade; where connections are
 * needed, it starts the facade before connecting. Calls can come from server threads, so the
 * recorder is locked and can be waited on.
 */
#include "platform/runtime/RunBlocking.h"
#include "security/PKCS12TLSIdentityLoaderError.h"
#include "web-bridge/OrvantWebServer.h"
#include "web-bridge/testing/WebServerFixture.h"

#include <boost/asio/ip/v6_only.hpp>
#include <future>
#include <gtest/gtest.h>
#include <sys/socket.h>

namespace orvant::testing {
namespace {

using namespace std::chrono_literals;

// Stands in for the browser-session coordinator: records what the facade hands it.
class FakeCoordinator final : public WebSessionCoordinating {
public:
    // Closes the channel and ends at once, so a connection leaves one entry in the list and no
    // session keeps running.
    asio::awaitable<void> handle(std::shared_ptr<WebSocketChannel> channel) override {
        note("handle " + std::string(channel->isVirtual() ? "virtual" : "real"));
        channel->close("disconnect");
        co_return;
    }
    void stopSync() override { note("stopSync"); }
    void disconnectAllClients(const std::string& reason) override { note("disconnectAll " + reason); }
    void setServerCursor(bool show) override { note(show ? "cursor on" : "cursor off"); }
    void notifyAutostartChanged() override { note("autostart"); }
    // The verifier itself is discarded. When a login with a new password succeeds after
    // updateVerifier(), it is the facade that kept it.
    void updateVerifier(PasswordVerifier) override { note("verifier"); }
    // Neither this nor setProviders() is recorded, so the expected call lists do not mention them.
    // The result is a copy, which a later setProviders() leaves unchanged.
    WebSessionProviders providers() const override {
        std::lock_guard guard(lock_);
        return providers_;
    }
    void setProviders(WebSessionProviders providers) override {
        std::lock_guard guard(lock_);
        providers_ = std::move(providers);
    }

    std::vector<std::string> calls() {
        std::lock_guard guard(lock_);
        return calls_;
    }
    // Returns whatever has been recorded once there are count calls or ten seconds have passed. A
    // missing call thus shows up as a failed comparison and not as a hang.
    std::vector<std::string> waitForCalls(std::size_t count) {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, 10s, [&] { return calls_.size() >= count; });
        return calls_;
    }

private:
    // The lock is released before notifying, so a woken waiter can take it right away.
    void note(std::string call) {
        {
            std::lock_guard guard(lock_);
            calls_.push_back(std::move(call));
        }
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> calls_;
    WebSessionProviders providers_;
};

// A free port held by a bound, not listening socket: a listener that reuses addresses can still take it,
// nobody else can meanwhile.
class ReservedPort {
public:
    ReservedPort()
        : socket_(io_) {
        socket_.open(boost::asio::ip::tcp::v6());
        // With v6_only off, the IPv6 socket covers IPv4 on the same port too. Both options have to
        // be set before bind() to affect it. Port 0 lets the system choose, and port() reads the
        // choice back.
        socket_.set_option(boost::asio::ip::v6_only(false));
        socket_.set_option(boost::asio::socket_base::reuse_address(true));
        socket_.bind({boost::asio::ip::tcp::v6(), 0});
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }

private:
    boost::asio::io_context io_;
    boost::asio::ip::tcp::socket socket_;
};

PasswordVerifier verifierFor(const std::string& password) {
    return PasswordVerifier::create(password, 1000);
}

class OrvantWebServerTest : public WebServerTest {
protected:
    // Both ports are 0, which counts as equal ports, so a facade built from this unchanged has
    // just the HTTPS listener, on a port the system picks. The factory hands out the fixture's one
    // coordinator and keeps the fallback flag for the test to check.
    OrvantWebServer::Configuration facadeConfiguration() {
        OrvantWebServer::Configuration facade{.verifier = verifierFor("secret")};
        facade.identity = webTestIdentity();
        facade.httpsPort = 0;
        facade.port = 0;
        facade.makeCoordinator = [this](PasswordVerifier, bool allowPhysicalFallback, ServerProbeMetadataProvider) {
            fallbackGiven = allowPhysicalFallback;
            return coordinator;
        };
        facade.listenerDefaults = configuration();
        return facade;
    }

    std::shared_ptr<FakeCoordinator> coordinator = std::make_shared<FakeCoordinator>();
    // Empty until the factory has run, which tells a flag of false from a factory that was not
    // called.
    std::optional<bool> fallbackGiven;
};

TEST_F(OrvantWebServerTest, BuildsBothListenersAndStartsAndStopsThemWithTheCoordinator) {
    // Port 0 for both would be equal ports: two real ones instead.
    ReservedPort plainPort;
    ReservedPort securePort;
    const std::uint16_t httpPort = plainPort.port();
    const std::uint16_t httpsPort = securePort.port();

    OrvantWebServer::Configuration config = facadeConfiguration();
    config.port = httpPort;
    config.httpsPort = httpsPort;
    config.allowPhysicalFallback = true;
    auto facade = OrvantWebServer::create(std::move(config));
    EXPECT_EQ(fallbackGiven, true);
    ASSERT_TRUE(facade->httpServer());
    EXPECT_EQ(facade->httpPort(), httpPort);
    EXPECT_EQ(facade->httpsPort(), httpsPort);
    facade->start();

    WebTestClient::Options plain;
    plain.tls = false;
    // The plain listener serves nothing itself: it redirects, keeping the host and path and
    // putting in the HTTPS port.
    EXPECT_TRUE(exchange(httpPort, "GET /x HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", plain)
                    .starts_with("HTTP/1.1 301 Moved Permanently\r\nLocation: https://127.0.0.1:" +
                                 std::to_string(httpsPort) + "/x\r\n"));
    WebTestClient browser(httpsPort);
    browser.upgrade();
    // The upgraded connection is handed over on the server's side, so the test waits for its entry
    // before causing more. Otherwise the order of the list compared below would not be fixed.
    EXPECT_EQ(coordinator->waitForCalls(1), std::vector<std::string>{"handle real"});

    auto [stream, continuation] = WebSocketChannel::MessageStream::makeStream(BufferingPolicy::unbounded());
    auto relayed = WebSocketChannel::makeVirtual(continuation, stream, {});
    // The lambda returns the facade's coroutine and is not one itself. runBlocking() comes back
    // when that coroutine has finished, which puts "handle virtual" in the list ahead of the calls
    // that follow.
    std::function<asio::awaitable<void>(std::stop_token)> relay = [&facade, relayed](std::stop_token) {
        return facade->handleVirtualChannel(relayed);
    };
    runtime::runBlocking<void>(std::move(relay));

    facade->disconnectAllClients("host");
    facade->setServerCursor(true);
    facade->notifyAutostartChanged();
    facade->updateVerifier(verifierFor("new"));
    facade->stopSync();
    EXPECT_EQ(coordinator->calls(), (std::vector<std::string>{"handle real", "handle virtual", "disconnectAll host",
                                                              "cursor on", "autostart", "verifier", "stopSync"}));
    // The listener has to be closed by the time stopSync() returns. The reserved socket still
    // holds the port but does not listen, so connecting fails.
    EXPECT_FALSE(WebTestClient(httpsPort).connected());
}

TEST_F(OrvantWebServerTest, EqualPortsOrATakenPlainPortLeaveOnlyHttps) {
    // A running server holds this port, unlike a ReservedPort, so the plain listener cannot bind
    // to it. create() does not throw for that but returns a facade without a plain listener.
    auto occupied = startServer();
    OrvantWebServer::Configuration taken = facadeConfiguration();
    taken.port = occupied->port();
    auto withoutPlain = OrvantWebServer::create(std::move(taken));
    EXPECT_FALSE(withoutPlain->httpServer());
    withoutPlain->start();
    // httpsPort was 0 here, so the real port has to be asked of the listener.
    EXPECT_TRUE(exchange(withoutPlain->httpsServer()->port(), "GET /api/probe HTTP/1.1\r\n\r\n")
                    .starts_with("HTTP/1.1 200 OK"));

    withoutPlain->stopSync();
    ReservedPort shared;
    OrvantWebServer::Configuration equal = facadeConfiguration();
    // This port can be taken; the equality alone decides that no plain listener is made.
    equal.port = shared.port();
    equal.httpsPort = shared.port();
    auto single = OrvantWebServer::create(std::move(equal));
    EXPECT_FALSE(single->httpServer());
    single->start();
    // Plain HTTP to the HTTPS port fails in the TLS handshake: no HTTP answer at all.
    WebTestClient::Options plain;
    plain.tls = false;
    EXPECT_EQ(exchange(single->httpsPort(), "GET / HTTP/1.1\r\n\r\n", plain).find("HTTP/1.1"), std::string::npos);
    single->stopSync();
}

TEST_F(OrvantWebServerTest, WithoutAnIdentityItLoadsOrMakesTheDefaultOneAndElseFails) {
    // One row per way of finding an identity. calls lists the sources in the order they must be
    // asked, and built says whether create() returns or throws. A defaultWorks of false means the
    // source returns nothing.
    struct Case {
        const char* name;
        bool getOrCreateWorks;
        std::optional<bool> defaultWorks; // none: throws
        std::vector<std::string> calls;
        bool built;
    };
    const Case cases[] = {
        {"loaded or made", true, true, {"getOrCreate Orvant Server Unattended"}, true},
        {"fallback", false, true, {"getOrCreate Orvant Server Unattended", "default"}, true},
        {"none", false, false, {"getOrCreate Orvant Server Unattended", "default"}, false},
        {"default throws", false, std::nullopt, {"getOrCreate Orvant Server Unattended", "default"}, false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> calls;
        OrvantWebServer::Configuration config = facadeConfiguration();
        // The base configuration brings an identity, which has to go for the sources to be asked.
        config.identity.reset();
        config.identitySources.getOrCreateDefaultIdentity = [&](std::string_view label) {
            calls.push_back("getOrCreate " + std::string(label));
            if (!c.getOrCreateWorks)
                throw std::runtime_error("cannot write the identity");
            return webTestIdentity();
        };
        // Asked after the first source has thrown; in the first row it is not called, so calls has
        // one entry. In the last row its own exception is not passed on: create() reports
        // identityMissing, just as when this source returns nothing.
        config.identitySources.defaultIdentity = [&]() -> std::optional<TLSIdentity> {
            calls.push_back("default");
            if (!c.defaultWorks)
                throw std::runtime_error("broken");
            return *c.defaultWorks ? std::optional<TLSIdentity>(webTestIdentity()) : std::nullopt;
        };
        if (c.built) {
            EXPECT_TRUE(OrvantWebServer::create(std::move(config))) << c.name;
        } else {
            try {
                OrvantWebServer::create(std::move(config));
                // Reached when create() returns although neither source gave an identity.
                ADD_FAILURE() << c.name;
            } catch (const PKCS12TLSIdentityLoaderError& error) {
                EXPECT_EQ(error, PKCS12TLSIdentityLoaderError::identityMissing()) << c.name;
                EXPECT_STREQ(error.what(), "PKCS#12 did not contain a TLS identity");
            }
        }
        EXPECT_EQ(calls, c.calls) << c.name;
    }
}

TEST_F(OrvantWebServerTest, TheRestartLoginCheckIsTheSessionsAndReadsTheProvidersWhenItRuns) {
    auto facade = OrvantWebServer::create(facadeConfiguration());
    // No start() is needed, as the check does not go through a listener. The first verifier comes
    // from the configuration and updateVerifier() replaces it: "secret" stops working when
    // "rotated" begins to.
    EXPECT_TRUE(facade->checkLogin("secret").success);
    EXPECT_FALSE(facade->checkLogin("wrong").success);
    EXPECT_FALSE(facade->checkLogin("").success);
    facade->updateVerifier(verifierFor("rotated"));
    EXPECT_TRUE(facade->checkLogin("rotated").success);
    EXPECT_FALSE(facade->checkLogin("secret").success);

    WebSessionProviders providers;
    providers.externalPasswordVerifier = [](const std::string& password) { return password == "plain"; };
    facade->setProviders(providers);
    // An external check replaces the verifier and does not add to it: "rotated" was valid a moment
    // ago and is now refused. The same facade sees the change because the providers are read at
    // each login.
    EXPECT_TRUE(facade->checkLogin("plain").success);
    EXPECT_FALSE(facade->checkLogin("rotated").success);
    providers.externalPasswordVerifierDetailed = [](const std::string& password) {
        return password == "detailed" ? WebLoginResult{true, std::nullopt} : WebLoginResult{false, "Access locked"};
    };
    // Both external checks are set now and the detailed one wins. "plain" would pass the simple
    // one, yet it gets the detailed one's error.
    facade->setProviders(providers);
    EXPECT_TRUE(facade->checkLogin("detailed").success);
    EXPECT_EQ(facade->checkLogin("plain").error, "Access locked");
}

TEST_F(OrvantWebServerTest, AnHttpsListenerThatFailsAfterStartReachesTheOwner) {
    // std::function needs a copyable callable and a promise cannot be copied, hence the
    // shared_ptr. A second set_value() would throw, so the failure must be reported once.
    auto failure = std::make_shared<std::promise<std::string>>();
    OrvantWebServer::Configuration config = facadeConfiguration();
    config.onListenerFailure = [failure](const std::string& description) { failure->set_value(description); };
    auto facade = OrvantWebServer::create(std::move(config));
    facade->start();
    // An answered request proves that the listener was accepting, so the failure below comes after
    // the start and not during it.
    ASSERT_TRUE(exchange(facade->httpsServer()->port(), "GET /api/probe HTTP/1.1\r\n\r\n")
                    .starts_with("HTTP/1.1 200 OK"));
    // The descriptor belongs to the server and is looked up by its port. It is shut down and not
    // closed, so accepting fails while the server still owns it.
    int fd = listeningSocketOf(facade->httpsServer()->port());
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_RDWR);
    std::future<std::string> reported = failure->get_future();
    // EXPECT lets the test go on to stopSync() even if no report comes within ten seconds.
    EXPECT_EQ(reported.wait_for(10s), std::future_status::ready);
    facade->stopSync();
}

} // namespace
} // namespace orvant::testing
