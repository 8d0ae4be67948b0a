#include "security/FilePasswordVerifierStore.h"
#include "server-app/model/testing/ModelFixture.h"
#include "web-bridge/testing/WebTestSupport.h"

#include <boost/asio/ip/tcp.hpp>
#include <sys/socket.h>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::WebTestClient;

// A loopback port nobody listens on now.
std::uint16_t freePort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor probe(io, {boost::asio::ip::tcp::v6(), 0});
    return probe.local_endpoint().port();
}

std::string get(std::uint16_t port, const std::string& path) {
    WebTestClient client(port);
    if (!client.connected()) {
        return {};
    }
    client.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    return client.readAll();
}

// The model with the program's own web server on loopback ports of the test's; the native service is the
// fake, whose reports the test speaks.
class ModelWebServerTest : public ModelFixture {
protected:
    void SetUp() override {
        std::filesystem::create_directories(supportFolder());
        FilePasswordVerifierStore(supportFolder() / "Password Verifier.bin").save(PasswordVerifier::create("password1", 1000));
        const ModelSettingsKeys keys(LicensingEdition::global);
        settings->set(keys.httpPort, static_cast<std::int64_t>(freePort()));
        settings->set(keys.httpsPort, static_cast<std::int64_t>(httpsPort));
        servers.realWebServers = ModelServers::system(nullptr).createWebServer;
    }

    void TearDown() override { model.reset(); }

    // Runs what the servers' threads post (the traffic figures among them, every second) until the status
    // begins with `prefix`; 20 s at most (a hang guard only).
    QString statusAfterPosts(const QString& prefix) {
        settle();
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (!model->status().startsWith(prefix) && std::chrono::steady_clock::now() < deadline &&
               scheduler.waitForPost()) {
            scheduler.runPosted();
        }
        return model->status();
    }

    const std::uint16_t httpsPort = freePort();
};

TEST_F(ModelWebServerTest, ATakenPortAndAListenerThatFailsLaterShowTheWebServerError) {
    {
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::tcp::v6(), httpsPort});
        auto& model = makeModel();
        settle();
        EXPECT_TRUE(model.status().startsWith(QStringLiteral("Web server error: "))) << model.status().toStdString();
        EXPECT_TRUE(model.running()) << "the native service goes on";
    }
    model.reset();

    auto& model = makeModel();
    settle();
    ASSERT_NE(get(httpsPort, "/api/probe").find("200 OK"), std::string::npos);
    const int listening = testing::listeningSocketOf(httpsPort);
    ASSERT_GE(listening, 0);
    ::shutdown(listening, SHUT_RDWR);
    EXPECT_TRUE(statusAfterPosts(QStringLiteral("Web server error: ")).startsWith(QStringLiteral("Web server error: ")));
    EXPECT_TRUE(model.running());
    // Dropped, so that turning web access off and on again makes a new one.
    model.setWebAccess(false);
    model.setWebAccess(true);
    EXPECT_NE(get(httpsPort, "/api/probe").find("200 OK"), std::string::npos);
}

TEST_F(ModelWebServerTest, APortChangedWhileTheNativeServiceWaitsForItsRetryMovesTheServerAndStaysAfterIt) {
    auto& model = makeModel();
    settle();
    ASSERT_TRUE(model.running());
    servers.lastNative()->request.report(ServiceReport::listenerFailed("control connection failed: taken"));
    scheduler.runPosted();
    ASSERT_FALSE(model.running());

    const std::uint16_t moved = freePort();
    model.setHttpsPortString(QString::number(moved));
    model.applyWebPorts();
    EXPECT_EQ(model.toastMessage(), QStringLiteral("Port applied: HTTPS %1").arg(moved));
    EXPECT_TRUE(model.webAccessHttpsURL().endsWith(QStringLiteral(":%1").arg(moved)));
    const std::string probe = get(moved, "/api/probe");
    EXPECT_NE(probe.find("\"httpsPort\":" + std::to_string(moved)), std::string::npos) << probe;
    EXPECT_EQ(get(httpsPort, "/api/probe"), "") << "nothing listens on the old port";

    // The native service comes back; the web server stays where the links point.
    scheduler.advance(1s);
    settle();
    EXPECT_TRUE(model.running());
    EXPECT_NE(get(moved, "/api/probe").find("200 OK"), std::string::npos);
}

} // namespace
} // namespace orvant
