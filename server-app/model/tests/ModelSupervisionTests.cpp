/*
 * Checks how the model starts, watches, restarts and stops its native and web servers, and how it
 * ends clients and credentials. The servers are fakes that record what is done to them, and a test
 * speaks for them through the callbacks in their requests. The model takes up such a report only
 * when the scheduler runs posted work, and retries and delayed restarts also need its clock to be
 * advanced. Most tests begin with runningModel(), and the recorded counts build up over the
 * restarts within a test.
 */
#include "server-app/model/testing/ModelFixture.h"

#include "security/FilePasswordVerifierStore.h"

#include <fstream>
#include <nlohmann/json.hpp>

namespace orvant {
namespace {

using namespace std::chrono_literals;

class ModelSupervisionTest : public ModelFixture {
protected:
    // A model whose start-up check found a verifier, so it started the servers.
    ServerAppModel& runningModel(const AppEditionConfig& edition = AppEditionConfig::global()) {
        std::filesystem::create_directories(supportFolder());
        // Has to be on disk before the model is made, because the start-up check looks for it.
        // Later checks log in with this password.
        FilePasswordVerifierStore(supportFolder() / "Password Verifier.bin").save(PasswordVerifier::create("password1", 1000));
        auto& model = makeModel(edition);
        settle();
        return model;
    }

    // Speaks as one service and then runs the posted work, without which the model would not have
    // handled the report yet. The index counts services in order of creation, so a replaced one
    // can still be made to report; an index without a service throws through at().
    void report(const ServiceReport& report, std::size_t service = 0) {
        servers.natives.at(service)->request.report(report);
        scheduler.runPosted();
    }
};

TEST_F(ModelSupervisionTest, TheStartUpCheckStartsBothServersWithTheVerifier) {
    auto& model = runningModel();
    EXPECT_TRUE(model.running());
    ASSERT_EQ(servers.natives.size(), 1u);
    const auto& native = *servers.lastNative();
    EXPECT_EQ(native.starts, 1);
    EXPECT_EQ(native.request.controlPort, AppEditionConfig::global().defaultControlPort());
    EXPECT_EQ(native.request.serviceName, "studio (Global)");
    ASSERT_EQ(servers.webs.size(), 1u);
    EXPECT_EQ(servers.lastWeb()->starts, 1);
    EXPECT_EQ(servers.lastWeb()->request.httpsPort, model.webHttpsPort());
    // The cursor setting is handed over at the start as well, not only when the user changes it.
    EXPECT_EQ(servers.lastWeb()->cursor, std::vector<bool>{false});
    EXPECT_EQ(model.certificateFingerprint().toStdString(), "AA:BB");
    EXPECT_EQ(host.serverStarts, 1);
    // The provider answers with the state at the time of the call, and a stopped model would say
    // "stopped".
    EXPECT_EQ(servers.lastWeb()->request.metadataProvider().status, "ready");

    // The web server's login check is the model's.
    EXPECT_TRUE(servers.lastWeb()->request.providers.externalPasswordVerifierDetailed("password1").success);
    report(ServiceReport::listening(4000, 4001));
    EXPECT_EQ(model.status().toStdString(), "Listening — control 4000, media 4001");
    report(ServiceReport::negotiating(std::nullopt));
    EXPECT_EQ(model.status().toStdString(), "Negotiating with client…");
    report(ServiceReport::streaming("Ann", "virtualClientNative"));
    EXPECT_EQ(model.status().toStdString(), "Streaming to Ann — virtualClientNative");

    // Starting again changes nothing.
    model.start();
    EXPECT_EQ(servers.natives.size(), 1u);
}

// The report once kept the "Stopped" of before the start while the servers listened.
TEST_F(ModelSupervisionTest, TheHealthReportSaysWhatTheServersDo) {
    auto& model = runningModel();
    const auto reported = [&] {
        // The report is written by queued work, so that has to finish before the file is read
        // anew.
        settle();
        std::ifstream in(supportFolder() / "Server Health.json");
        return nlohmann::json::parse(in);
    };
    // No refresh is asked for: the change of status alone must bring the file up to date.
    report(ServiceReport::listening(4000, 4001));
    auto health = reported();
    EXPECT_EQ(health["running"], true);
    EXPECT_EQ(health["status"], "Listening — control 4000, media 4001");
    model.stop();
    health = reported();
    EXPECT_EQ(health["running"], false);
    EXPECT_EQ(health["status"], "Stopped");
}

// An identity file that is there but cannot be read safely once was replaced by a new identity (the TLS
// one) or left the host running without it (the host key); now the servers stay stopped and say why,
// also when a later change would start them.
TEST_F(ModelSupervisionTest, AnIdentityThatCannotBeUsedKeepsTheServersStoppedAndTheWindowSaysWhy) {
    const std::string keyFailure =
        "/data/Orvant/host_identity.key: Host identity key file cannot be read: Refused "
        "/data/Orvant/host_identity.key: it is a symbolic link";
    const std::string tlsFailure =
        "/data/Orvant/TLS: Refused /data/Orvant/TLS/server-certificate.pem: it is not a regular file";
    // With both failures present the status names TLS first and joins the two with "; ".
    const struct {
        std::optional<std::string> tls;
        std::optional<std::string> key;
        std::string status;
    } cases[] = {
        {std::nullopt, keyFailure, "Host identity key " + keyFailure},
        {tlsFailure, std::nullopt, "TLS identity " + tlsFailure},
        {tlsFailure, keyFailure, "TLS identity " + tlsFailure + "; Host identity key " + keyFailure},
    };
    for (const auto& c : cases) {
        // Both values are assigned in each round, so an empty one clears the failure left by the
        // round before.
        host.tlsIdentityFailure = c.tls;
        host.hostKeyFailure = c.key;
        ::testing::internal::CaptureStderr();
        // A usable verifier is in place, which leaves the identity as the only reason for the
        // servers to stay stopped.
        auto& model = runningModel();
        const std::string log = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(model.status().toStdString(), c.status);
        EXPECT_FALSE(model.running());
        EXPECT_TRUE(servers.natives.empty());
        EXPECT_TRUE(servers.webs.empty());
        // In the third case the status joins two failures, while the log gives the TLS one with
        // its own ending, so the text is cut at the first semicolon. Without a semicolon find()
        // returns npos and substr() keeps the whole status.
        EXPECT_NE(log.find(c.status.substr(0, c.status.find(';')) + "; the servers stay stopped"), std::string::npos)
            << log;
        // A refused start must also leave the status alone, or the user would lose the reason.
        model.start();
        EXPECT_TRUE(servers.natives.empty());
        EXPECT_EQ(model.status().toStdString(), c.status);
        std::ifstream in(supportFolder() / "Server Health.json");
        EXPECT_EQ(nlohmann::json::parse(in)["status"], c.status);
    }
}

TEST_F(ModelSupervisionTest, WithoutAPasswordTheStartSaysSo) {
    // Made directly, because runningModel() would store a verifier and this case needs a start
    // without one.
    auto& model = makeModel(AppEditionConfig::ru());
    settle();
    EXPECT_EQ(model.status().toStdString(), "Stopped");
    model.start();
    // The text follows the language of the edition and asks the user to set a password first.
    EXPECT_EQ(model.status().toStdString(), "Сначала задайте пароль");
    EXPECT_TRUE(servers.natives.empty());

    // A password saved with both rights granted starts the server.
    model.setPassword(QStringLiteral("password2"));
    model.savePassword();
    settle();
    EXPECT_TRUE(model.running());
    ASSERT_EQ(servers.natives.size(), 1u);
}

TEST_F(ModelSupervisionTest, ListenerFailuresAreRetriedWithDoublingDelaysUntilListeningResetsThem) {
    auto& model = runningModel();
    std::vector<std::string> announcements;
    // The failure text is replaced by "Restarting listeners…" within the same run of posted work.
    // Reading status() afterwards would miss it, so it is collected from the signal.
    QObject::connect(&model, &ServerAppModel::statusChanged, [&] {
        if (model.status().startsWith(QStringLiteral("Listener failed"))) {
            announcements.push_back(model.status().toStdString());
        }
    });
    // Makes the newest service fail and returns how long the model waited before it made the next
    // one. The clock moves in steps of one second, so delays are measured in whole seconds. The
    // loop ends only when a new service appears.
    auto failAndWaitForTheRetry = [&] {
        auto services = servers.natives.size();
        servers.lastNative()->request.report(ServiceReport::listenerFailed("busy"));
        scheduler.runPosted();
        EXPECT_FALSE(model.running());
        EXPECT_EQ(model.status().toStdString(), "Restarting listeners…");
        auto failedAt = scheduler.now();
        while (servers.natives.size() == services) {
            scheduler.advance(1s);
        }
        return std::chrono::duration_cast<std::chrono::seconds>(scheduler.now() - failedAt);
    };
    std::vector<std::chrono::seconds> delays;
    for (int failure = 0; failure < 6; ++failure) {
        delays.push_back(failAndWaitForTheRetry());
    }
    // The delay doubles from 1 to 8 seconds; the next value would be 16 and is cut to the limit of
    // 15. The sixth failure shows that it stays there.
    EXPECT_EQ(delays, (std::vector<std::chrono::seconds>{1s, 2s, 4s, 8s, 15s, 15s}));
    EXPECT_EQ(announcements.front(), "Listener failed: busy. Retrying in 1s…");
    EXPECT_EQ(announcements.back(), "Listener failed: busy. Retrying in 15s…");

    // It takes a report of listening to reset the delay. The restarts before this made new
    // services too, but none of those reported listening, so the delay kept growing.
    servers.lastNative()->request.report(ServiceReport::listening(1, 2));
    scheduler.runPosted();
    EXPECT_EQ(failAndWaitForTheRetry(), 1s);
    // The web server is not touched by listener failures.
    EXPECT_EQ(servers.webs.size(), 1u);
    EXPECT_EQ(servers.lastWeb()->stops, 0);
}

TEST_F(ModelSupervisionTest, StopDuringAPendingRetryStartsNothing) {
    auto& model = runningModel();
    report(ServiceReport::listenerFailed("busy"));
    model.stop();
    EXPECT_EQ(model.status().toStdString(), "Stopped");
    // The first retry is due after one second, so a retry that outlived stop() would have made a
    // second service long before this.
    scheduler.advance(60s);
    EXPECT_EQ(servers.natives.size(), 1u);
    // The listener failure left the web server running, so this one stop comes from stop() itself.
    EXPECT_EQ(servers.lastWeb()->stops, 1);
    EXPECT_GE(host.serverStops, 1);
}

TEST_F(ModelSupervisionTest, AReplacedServiceIsNotListenedTo) {
    auto& model = runningModel();
    report(ServiceReport::listenerFailed("busy"));
    // The retry after one second makes service 1, while service 0 can still call the report
    // callback in its old request.
    scheduler.advance(1s);
    ASSERT_EQ(servers.natives.size(), 2u);
    report(ServiceReport::listening(7, 8), 1);
    // The first service, long replaced, still reports.
    report(ServiceReport::stopped(), 0);
    report(ServiceReport::streaming("ghost", "virtualClientNative"), 0);
    // If the model did not tell the services apart, the late "stopped" would end the running state
    // and "ghost" would appear as the client.
    EXPECT_TRUE(model.running());
    EXPECT_EQ(model.status().toStdString(), "Listening — control 7, media 8");
}

TEST_F(ModelSupervisionTest, DisconnectAllEndsEverySessionAndVoidsEveryCredential) {
    auto& model = runningModel();
    // The start has already issued a temporary password, so only the growth of this count says
    // anything about the disconnect.
    auto rotations = host.temporaryPasswordRotations.size();
    model.disconnectAllClients(QStringLiteral("owner"));
    EXPECT_EQ(servers.lastWeb()->disconnects, std::vector<std::string>{"owner"});
    EXPECT_EQ(servers.relayTerminations, std::vector<std::string>{"owner"});
    EXPECT_EQ(servers.grantRevocations, 1);
    EXPECT_EQ(host.resumeTokenRevocations, 1);
    EXPECT_EQ(host.temporaryPasswordRotations.size(), rotations + 1);
    // False stands for a rotation without grace, so the former temporary password gets no extra
    // time.
    EXPECT_FALSE(host.temporaryPasswordRotations.back());
    EXPECT_EQ(host.failedAttemptResets, 1);
    // The native session ended with its service; a new one listens.
    EXPECT_EQ(servers.natives.at(0)->stops, 1);
    ASSERT_EQ(servers.natives.size(), 2u);
    scheduler.runPosted();
    EXPECT_TRUE(model.running());
    // The web server ends its own sessions and goes on running, so unlike the native service it is
    // not replaced.
    EXPECT_EQ(servers.webs.size(), 1u);
    EXPECT_EQ(model.toastMessage().toStdString(), "All clients disconnected, sessions revoked, password regenerated");

    // While stopped it still voids the credentials.
    model.stop();
    model.disconnectAllClients(QStringLiteral("owner"));
    // The counts go on from the first call, 1 to 2, while the number of native services stays at
    // two because nothing may start in a stopped model.
    EXPECT_EQ(host.resumeTokenRevocations, 2);
    EXPECT_EQ(servers.grantRevocations, 2);
    EXPECT_EQ(servers.natives.size(), 2u);
}

TEST_F(ModelSupervisionTest, RelayedSessionsRunOnTheWebServersSessionsOrTheModelsOwnWhoseLoggedInEndsRotate) {
    using testing::RecordingSessions;
    // Stored before the model is made, so that it starts without a web server and has to bring its
    // own sessions for the relay.
    settings->set(ModelSettingsKeys::webAccessEnabled, false);
    auto& model = runningModel();
    ASSERT_TRUE(servers.relayCallbacks);
    ASSERT_EQ(servers.relaySessions.size(), 1u);
    // These sessions are stopped when the web server takes over and are not used again; switching
    // web access off later makes a second set.
    auto own = servers.relaySessions[0];
    auto& relay = *servers.relayCallbacks;

    // Web access off: the model's own sessions serve, and a browser that logged in and left rotates.
    relay.onIncomingConnect("s1", "browser");
    // The session may start later than the call returns, so the text is sent only once the start
    // has been seen.
    ASSERT_TRUE(own->waitFor(&RecordingSessions::started_, 1));
    relay.onSessionText("login", "s1");
    relay.onSessionEnd("s1");
    // The end of the session reaches the model as posted work. Without this wait settle() could
    // run before there is anything to run.
    ASSERT_TRUE(scheduler.waitForPost());
    settle();
    EXPECT_EQ(host.sessionDisconnects, 1);

    // The web server's sessions take over; its browsers are counted by its traffic figures.
    model.setWebAccess(true);
    ASSERT_EQ(servers.webs.size(), 1u);
    EXPECT_EQ(own->stops, 1);
    relay.onIncomingConnect("s2", "browser");
    ASSERT_TRUE(servers.lastWeb()->sessions->waitFor(&RecordingSessions::started_, 1));
    relay.onSessionText("login", "s2");
    relay.onSessionEnd("s2");
    ASSERT_TRUE(servers.lastWeb()->sessions->waitFor(&RecordingSessions::ended_, 1));

    model.setWebAccess(false);
    ASSERT_EQ(servers.relaySessions.size(), 2u);
    settle();
    // Still 1: the login on the web server's sessions adds nothing here, because its fake sent no
    // traffic figures that would show a client leaving.
    EXPECT_EQ(host.sessionDisconnects, 1);

    model.setAllowConnectByID(false);
    relay.onIncomingConnect("s3", "browser");
    ASSERT_FALSE(servers.relayTexts.empty());
    // The relay gets an answer that names the session, so the request is turned down openly, and
    // no session is started for it.
    EXPECT_EQ(servers.relayTexts.back().second, R"({"type":"disconnect","session_id":"s3","reason":"disabled"})");
    EXPECT_EQ(servers.relaySessions[1]->started_, 0);
}

TEST_F(ModelSupervisionTest, TheConnectByIDSwitchJoinsOrLeavesTheRelay) {
    auto& model = makeModel(AppEditionConfig::ru());
    // There is no settle() before this: the relay is joined by the time makeModel() returns,
    // without waiting for the start-up check.
    EXPECT_EQ(host.relayHosting, std::vector<bool>{true}); // the start, without a toast
    EXPECT_EQ(model.toastMessage(), QString());
    model.setAllowConnectByID(false);
    EXPECT_EQ(host.relayHosting.back(), false);
    // Leaving the relay also ends the sessions that came through it.
    EXPECT_EQ(servers.relayTerminations, std::vector<std::string>{"server_disconnect_all"});
    EXPECT_EQ(model.toastMessage().toStdString(), "Подключение по ID: Отключено ⚪️");
    model.setAllowConnectByID(true);
    EXPECT_EQ(host.relayHosting.back(), true);
    EXPECT_EQ(model.toastMessage().toStdString(), "Подключение по ID: Включено 🟢");
}

TEST_F(ModelSupervisionTest, AWebServerMadeBeforeAnyPasswordGetsTheLaterVerifier) {
    // A password saved with both rights granted also starts the server. One right is withheld here
    // to look at the handing over of the verifier alone.
    host.permissions = {true, false};
    auto& model = runningModel();
    model.setPassword(QStringLiteral("a-new-password"));
    model.savePassword();
    settle();
    // A running server receives the new verifier through a call; one entry means it was handed
    // over once.
    EXPECT_EQ(servers.lastWeb()->verifiers.size(), 1u);
    EXPECT_EQ(servers.lastNative()->verifiers.size(), 1u);
    EXPECT_TRUE(servers.lastWeb()->request.providers.externalPasswordVerifierDetailed("a-new-password").success);
    // The request was made before the change, yet it refuses the old password, so its callbacks
    // must look up the current verifier when they are called.
    EXPECT_FALSE(servers.lastWeb()->request.providers.externalPasswordVerifier("password1"));
}

TEST_F(ModelSupervisionTest, WebAccessAndPortsRebuildOnlyTheWebServer) {
    auto& model = runningModel(AppEditionConfig::ru());
    model.setWebAccess(false);
    EXPECT_EQ(servers.lastWeb()->stops, 1);
    // The fallback of true makes a missing setting fail too: the switch must have stored false.
    EXPECT_FALSE(settings->value<bool>(ModelSettingsKeys::webAccessEnabled).value_or(true));
    model.setWebAccess(true);
    ASSERT_EQ(servers.webs.size(), 2u);

    // The typed port takes effect in applyWebPorts(), which stops the second web server and makes
    // a third on 9443. The native service is left alone.
    model.setHttpsPortString(QStringLiteral("9443"));
    model.applyWebPorts();
    ASSERT_EQ(servers.webs.size(), 3u);
    EXPECT_EQ(servers.webs[1]->stops, 1);
    EXPECT_EQ(servers.lastWeb()->request.httpsPort, 9443);
    // With the servers running the toast says the port was updated; a stopped model says it was
    // saved.
    EXPECT_EQ(model.toastMessage().toStdString(), "Порт обновлен: HTTPS 9443");
    EXPECT_EQ(servers.natives.size(), 1u);

    // Set before the port is applied, so that the next web server cannot start. The status shows
    // the error, but the model still counts as running because the native service goes on.
    servers.webFailure = "address in use";
    model.setHttpsPortString(QStringLiteral("9444"));
    model.applyWebPorts();
    EXPECT_EQ(model.status().toStdString(), "Web server error: address in use");
    EXPECT_TRUE(model.running());
}

TEST_F(ModelSupervisionTest, AnAddressChangeRestartsRunningServersAfterADelay) {
    host.interfaces = {NetworkInterfaceInfo{"eth0", "Ethernet (eth0)", "192.168.1.5", true}};
    auto& model = runningModel();
    // The interface stays the same and only its address moves from .5 to .9, which must be enough
    // for a restart.
    host.interfaces = {NetworkInterfaceInfo{"eth0", "Ethernet (eth0)", "192.168.1.9", true}};
    model.refreshNetworkInterfaces(true);
    EXPECT_FALSE(model.running());
    EXPECT_EQ(servers.natives.at(0)->stops, 1);
    EXPECT_EQ(servers.webs.at(0)->stops, 1);
    // The restart is due at 350 ms: at 349 ms there is still one service, and one millisecond
    // later there are two.
    scheduler.advance(349ms);
    EXPECT_EQ(servers.natives.size(), 1u);
    scheduler.advance(1ms);
    EXPECT_EQ(servers.natives.size(), 2u);
    EXPECT_TRUE(model.running());
    EXPECT_EQ(model.toastMessage().toStdString(), "Network changed: IP 192.168.1.9 (Ethernet (eth0))");

    // A stop within the delay wins.
    host.interfaces = {NetworkInterfaceInfo{"eth0", "Ethernet (eth0)", "192.168.1.10", true}};
    model.refreshNetworkInterfaces(true);
    model.stop();
    // Well past the 350 ms, so a restart that outlived stop() would have made a third service.
    scheduler.advance(1s);
    EXPECT_EQ(servers.natives.size(), 2u);
}

TEST_F(ModelSupervisionTest, TelemetryFollowsTheWebServerWhileRunning) {
    auto& model = runningModel();
    // Held as a reference and called again after stop(), so the fake web server has to stay in the
    // fixture's records until the test ends.
    auto& metrics = servers.lastWeb()->request.providers.onMetricsUpdate;
    metrics(WebTrafficSnapshot{2, 4.5, 30, 3145728, true});
    scheduler.runPosted();
    EXPECT_EQ(model.connectedClientsCount(), 2);
    EXPECT_TRUE(model.e2eeActive());
    // 3145728 bytes are 3 × 1024 × 1024, so a megabyte is counted as 1048576 bytes.
    EXPECT_DOUBLE_EQ(model.totalSentMB(), 3.0);
    // These 31 snapshots carry the rates 0 to 30 and follow the earlier 4.5. The history keeps 30
    // values, so 4.5 and 0 drop out and 1 to 30 remain. The last snapshot alone reports no
    // clients.
    for (int second = 0; second < 31; ++second) {
        metrics(WebTrafficSnapshot{second == 30 ? 0 : 2, static_cast<double>(second), 30, 0, false});
    }
    scheduler.runPosted();
    auto history = model.trafficHistory();
    ASSERT_EQ(history.size(), 30);
    EXPECT_EQ(history.front().toDouble(), 1.0);
    EXPECT_EQ(history.back().toDouble(), 30.0);
    // Two clients, then none: one rotation check.
    EXPECT_EQ(host.sessionDisconnects, 1);

    model.stop();
    // Figures can still arrive after the stop, and they must not bring back clients or a bitrate.
    metrics(WebTrafficSnapshot{5, 9, 9, 9, true});
    scheduler.runPosted();
    EXPECT_EQ(model.connectedClientsCount(), 0);
    EXPECT_EQ(model.liveBitrateMbps(), 0.0);
}

} // namespace
} // namespace orvant
