/*
 * Checks how the native server's states become the reports the model shows, first as a table of
 * statuses and lines, then with a real service on loopback. In the live tests the service calls a
 * recorder from its own threads, while the test thread blocks in the recorder until a wanted line
 * has come. The control port is known only from the listening report, so that report has to be
 * awaited before a viewer can connect.
 */
#include "platform/network/testing/FakeServiceAdvertiser.h"
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "server-app/model/NativeService.h"
#include "server-core/testing/NativeViewer.h"
#include "transport/testing/TransportTestSupport.h"

#include <condition_variable>
#include <gtest/gtest.h>
#include <mutex>
#include <regex>

namespace orvant {
namespace {

using namespace std::chrono_literals;
using testing::run;

// Listening, a failed listener and a stop have kinds of their own; the rest share `other` and
// differ by text alone. A failed listener passes its reason on bare, so "port in use" stays as it
// is, while a failed client gets a frame: "bad hello" becomes "Error: bad hello — listener remains
// active".
TEST(ServiceReportTest, EachStatusOfTheNativeServerGivesItsStatusLine) {
    struct Case {
        OrvantServerStatus status;
        ServiceReport::Kind kind;
        std::string text;
    };
    const Case cases[] = {
        {OrvantServerStatus::listening(49370, 49371), ServiceReport::Kind::listening,
         "Listening — control 49370, media 49371"},
        {OrvantServerStatus::negotiating(std::nullopt), ServiceReport::Kind::other, "Negotiating with client…"},
        {OrvantServerStatus::negotiating("Mira"), ServiceReport::Kind::other, "Negotiating with Mira…"},
        {OrvantServerStatus::streaming("Mira", ProvisionedDisplayBackend::virtualClientNative()),
         ServiceReport::Kind::other, "Streaming to Mira — virtualClientNative"},
        {OrvantServerStatus::streaming("Mira", ProvisionedDisplayBackend::physicalFallback("no virtual display")),
         ServiceReport::Kind::other, "Streaming to Mira — physicalFallback(reason: \"no virtual display\")"},
        {OrvantServerStatus::listenerFailed("port in use"), ServiceReport::Kind::listenerFailed, "port in use"},
        {OrvantServerStatus::failed("bad hello"), ServiceReport::Kind::other,
         "Error: bad hello — listener remains active"},
        {OrvantServerStatus::stopped(), ServiceReport::Kind::stopped, ""},
        {OrvantServerStatus::provisioning(), ServiceReport::Kind::other, "Creating client-native virtual display…"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status.text());
        const ServiceReport report = serviceReport(c.status);
        EXPECT_EQ(report.kind(), c.kind);
        EXPECT_EQ(report.text(), c.text);
    }
}

// The reports as the model gets them, from the service's threads.
class ReportRecorder {
public:
    // The handler holds a plain `this`, so the recorder must outlive the service that calls it.
    // The tests declare it before the service for that reason: locals are destroyed in reverse
    // order.
    std::function<void(const ServiceReport&)> handler() {
        return [this](const ServiceReport& report) {
            std::lock_guard guard(lock_);
            // A stop has an empty text, so it is stored as a word that waitFor can match.
            texts_.push_back(report.kind() == ServiceReport::Kind::stopped ? "stopped" : report.text());
            changed_.notify_all();
        };
    }
    // The first report matching `pattern`, waiting for it (a hang guard only).
    std::optional<std::smatch> waitFor(const std::regex& pattern) {
        std::unique_lock guard(lock_);
        std::optional<std::smatch> found;
        // Each wake scans the list from its start and takes nothing out. A report that came before
        // the call therefore counts too, and waiting twice for one pattern finds the same first
        // match.
        changed_.wait_for(guard, 30s, [&] {
            for (const std::string& text : texts_) {
                std::smatch match;
                if (std::regex_match(text, match, pattern)) {
                    found = match;
                    return true;
                }
            }
            return false;
        });
        return found;
    }
    // Copied under the lock, so that a failure message can print the list while the service goes
    // on reporting.
    std::vector<std::string> texts() {
        std::lock_guard guard(lock_);
        return texts_;
    }

private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> texts_;
};

// The model's native server: the real service on loopback TLS and the test display, the real handshake.
TEST(NativeServiceTest, ReportsListeningServesALoginOverTLSAndReportsItsStop) {
    // The folder and the overrides come before the service, so they are still in place while it is
    // being destroyed.
    testing::TemporaryFolder folder;
    EnvironmentOverride environment{{"HOME", folder.path().c_str()},
                                    {"XDG_DATA_HOME", (folder.path() / "data").c_str()},
                                    {"XDG_CONFIG_HOME", (folder.path() / "config").c_str()},
                                    {"XDG_STATE_HOME", (folder.path() / "state").c_str()}};
    NativeServerEnvironment served;
    served.advertiser = std::make_shared<testing::FakeServiceAdvertiser>();
    ReportRecorder reports;
    NativeServiceRequest request{testing::hostIdentity(),
                                 testing::hostVerifier(),
                                 "Studio",
                                 0,
                                 0,
                                 true,
                                 reports.handler()};
    std::unique_ptr<NativeServiceHandle> service = nativeServiceFactory(served)(std::move(request));
    service->start();

    auto listening = reports.waitFor(std::regex("Listening — control (\\d+), media (\\d+)"));
    ASSERT_TRUE(listening) << ::testing::PrintToString(reports.texts());
    // The first group is the control port: "Listening — control 49370, media 49371" gives 49370.
    // The request above asked for 0, so the number can only come from the report.
    const auto controlPort = static_cast<std::uint16_t>(std::stoi((*listening)[1]));
    ASSERT_NE(controlPort, 0);

    // A refused login must cost only that client its connection. The good login below uses the
    // same port, which shows that the listener really stayed.
    EXPECT_ANY_THROW(testing::Viewer(controlPort).logIn("wrong horse battery"));
    ASSERT_TRUE(reports.waitFor(std::regex("Error: .* — listener remains active")))
        << ::testing::PrintToString(reports.texts());

    const ClientHandshakeResult result = testing::Viewer(controlPort).logIn(testing::hostPassword, "Mira");
    EXPECT_EQ(result.serverHello.serverName(), "Studio");
    // Only the second login gives the name Mira, so this line can't stem from the refused one.
    EXPECT_TRUE(reports.waitFor(std::regex("Negotiating with Mira…"))) << ::testing::PrintToString(reports.texts());

    service->stopSync();
    EXPECT_TRUE(reports.waitFor(std::regex("stopped")));
}

// Nobody calls stopSync here: dropping the handle alone has to end the service, report the stop
// and give up the port.
TEST(NativeServiceTest, DroppingARunningServerStopsIt) {
    NativeServerEnvironment served;
    served.advertiser = std::make_shared<testing::FakeServiceAdvertiser>();
    ReportRecorder reports;
    NativeServiceRequest request{testing::hostIdentity(), testing::hostVerifier(),
                                 "Studio", 0, 0, false, reports.handler()};
    auto service = nativeServiceFactory(served)(std::move(request));
    service->start();
    auto listening = reports.waitFor(std::regex("Listening — control (\\d+), media (\\d+)"));
    ASSERT_TRUE(listening);
    service.reset();
    EXPECT_TRUE(reports.waitFor(std::regex("stopped")));
    // The port number outlives the service in the recorded line, so a new connection can try it
    // again and must fail to become ready.
    auto control = ControlConnection::create("127.0.0.1", static_cast<std::uint16_t>(std::stoi((*listening)[1])),
                                             testing::viewerParameters());
    control->start();
    EXPECT_ANY_THROW(run<void>([control](std::stop_token token) { return control->waitUntilReady(2, token); }));
    control->cancel();
}

} // namespace
} // namespace orvant
