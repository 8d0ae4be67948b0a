/*
 * Drives the server's model through its public setters and requests and checks what it shows,
 * stores and passes on to the host. The fixture supplies the host, the settings and a scheduler
 * whose time moves only when a test advances it. Values a model should restore are put into the
 * settings, and states of the host are set, before makeModel(), because the model takes them up as
 * it starts. A second makeModel() stands for a restart.
 */
#include "server-app/model/testing/ModelFixture.h"

#include <QSignalSpy>

namespace orvant {
namespace {

using namespace std::chrono_literals;

using ServerAppModelTest = ModelFixture;

// Nothing is stored beforehand, so the values checked here are the defaults of the global edition
// on the fixture's host.
TEST_F(ServerAppModelTest, AFirstStartHasTheDefaultStateAndPushesTheSleepPolicy) {
    auto& model = makeModel();
    EXPECT_EQ(model.status().toStdString(), "Stopped");
    EXPECT_EQ(model.tlsKeyAccessStatus().toStdString(), "Checking…");
    EXPECT_EQ(model.identityLabel().toStdString(), "Orvant Server Unattended");
    EXPECT_EQ(model.serviceName().toStdString(), "studio (Global)");
    EXPECT_TRUE(model.allowPhysicalFallback());
    EXPECT_FALSE(model.nestedRemoteSession());
    EXPECT_TRUE(model.webAccessEnabled());
    EXPECT_TRUE(model.allowConnectByID());
    EXPECT_FALSE(model.captureServerCursor());
    EXPECT_EQ(model.batterySleepPolicy().toStdString(), "threshold");
    EXPECT_EQ(model.selectedIP().toStdString(), "127.0.0.1");
    EXPECT_EQ(model.httpsPortString(), QString::number(AppEditionConfig::global().defaultHttpsPort()));
    EXPECT_EQ(model.toastMessage(), QString());

    // One push only: starting must not send the policy again for each setting it restores.
    ASSERT_EQ(host.policies.size(), 1u);
    EXPECT_EQ(host.policies[0], (PowerPolicy{true, false, BatterySleepPolicy::keepAwakeAboveThreshold, 20}));
    // The restored language is written back, the first-start question settled once.
    EXPECT_EQ(settings->value<std::string>("orvant.server.language.global"), "en");
    EXPECT_EQ(settings->value<bool>(ModelSettingsKeys::hasPromptedInitialAccessibility), true);
    // The service name shown is a default made up at start; it is not written to the settings, so
    // it does not become a name the owner chose.
    EXPECT_FALSE(settings->contains("orvant.server.global.serviceName"));
}

// The first half checks what reaches the host while the model runs, the second what a new model
// makes of the stored values.
TEST_F(ServerAppModelTest, SettersStoreTheirValuesAndDriveThePowerPolicy) {
    auto& model = makeModel();
    QSignalSpy thresholdChanges(&model, &ServerAppModel::batteryThresholdPercentChanged);

    // 150 is taken as it is: it reaches the host and the settings unchanged. Only the next start
    // turns it down and goes back to 20.
    model.setBatteryThresholdPercent(150);
    model.setBatteryThresholdPercent(150);
    EXPECT_EQ(thresholdChanges.count(), 2); // an equal value is announced again
    EXPECT_EQ(host.policies.back().batteryThresholdPercent, 150);
    model.setBatterySleepPolicy(QStringLiteral("keepAwake"));
    // "never" names no policy, so the setter leaves the earlier "keepAwake" in place.
    model.setBatterySleepPolicy(QStringLiteral("never"));
    EXPECT_EQ(model.batterySleepPolicy().toStdString(), "keepAwake");
    model.setPreventDisplaySleepWhileRunning(true);
    EXPECT_EQ(host.policies.back(), (PowerPolicy{true, true, BatterySleepPolicy::keepAwake, 150}));
    // With sleep prevention off, the policy sent allows sleep and drops the display flag too. The
    // owner's choices are kept nonetheless: after the restart below, "keepAwake" and the display
    // setting are still there.
    model.setPreventSleepWhileRunning(false);
    EXPECT_EQ(host.policies.back(), (PowerPolicy{false, false, BatterySleepPolicy::allowSleep, 150}));
    model.setCaptureServerCursor(true);
    model.setServiceName(QStringLiteral("Front desk"));
    model.setAllowConnectByID(false);
    model.setCurrentLanguage(QStringLiteral("de"));
    // An unknown language code is ignored, so "de" is what the restart brings back.
    model.setCurrentLanguage(QStringLiteral("xx"));

    EXPECT_EQ(settings->value<std::int64_t>(ModelSettingsKeys::batteryThresholdPercent), 150);
    restartSettings();
    auto& restarted = makeModel();
    EXPECT_EQ(restarted.batteryThresholdPercent(), 20);
    EXPECT_EQ(restarted.batterySleepPolicy().toStdString(), "keepAwake");
    EXPECT_FALSE(restarted.preventSleepWhileRunning());
    EXPECT_TRUE(restarted.preventDisplaySleepWhileRunning());
    EXPECT_TRUE(restarted.captureServerCursor());
    EXPECT_EQ(restarted.serviceName().toStdString(), "Front desk");
    EXPECT_FALSE(restarted.allowConnectByID());
    EXPECT_EQ(restarted.currentLanguage().toStdString(), "de");
}

// The stored "de" is not just passed over: the start writes "ru" in its place.
TEST_F(ServerAppModelTest, TheRuEditionIsAlwaysRussian) {
    settings->set("orvant.server.language.ru", std::string("de"));
    auto& model = makeModel(AppEditionConfig::ru());
    EXPECT_EQ(model.language(), AppLanguage::russian);
    EXPECT_EQ(model.serviceName().toStdString(), "studio (RU)");
    EXPECT_EQ(settings->value<std::string>("orvant.server.language.ru"), "ru");
}

// A toast stays for 3 seconds. The first is due to go at 3 s; the second, shown at 1 s, has to
// stay until 4 s, so it is still there at 3.999 s and gone 1 ms later.
TEST_F(ServerAppModelTest, ASecondToastReplacesTheFirstAndGetsItsFullTime) {
    auto& model = makeModel();
    model.showToast(QStringLiteral("first"));
    scheduler.advance(1s);
    model.showToast(QStringLiteral("second"));
    scheduler.advance(2999ms);
    EXPECT_EQ(model.toastMessage().toStdString(), "second");
    scheduler.advance(1ms);
    EXPECT_EQ(model.toastMessage(), QString());

    // The same text shown again is not cut short by the earlier one's clear either.
    model.showToast(QStringLiteral("again"));
    // Shown at 0 s and again at 2 s, the text has to last until 5 s. At 4 s the first clear, due
    // at 3 s, has passed; a check that only compared texts would have let it remove the second
    // toast.
    scheduler.advance(2s);
    model.showToast(QStringLiteral("again"));
    scheduler.advance(2s);
    EXPECT_EQ(model.toastMessage().toStdString(), "again");
    scheduler.advance(1s);
    EXPECT_EQ(model.toastMessage(), QString());
}

TEST_F(ServerAppModelTest, LaunchAtLoginShowsTheStateReachedOrTheRefusal) {
    auto& model = makeModel(AppEditionConfig::ru());
    // With a failure set, the host refuses the change, so the switch has to show the old state and
    // not the one asked for. Only the start of the toast is compared, as the error's own text
    // follows it.
    host.autostartFailure.emplace("cannot write", std::make_error_code(std::errc::read_only_file_system));
    model.setAutostartEnabled(true);
    EXPECT_FALSE(model.autostartEnabled());
    EXPECT_TRUE(model.toastMessage().startsWith(QStringLiteral("Ошибка настройки автозапуска: ")));

    host.autostartFailure.reset();
    model.setAutostartEnabled(true);
    EXPECT_TRUE(model.autostartEnabled());
    EXPECT_EQ(model.toastMessage().toStdString(), "Автозапуск сервера: Включен");

    // A switch made elsewhere reaches the model through the observer.
    host.autostart = false;
    // Called by hand, as the host would after a change from outside; changing the host's value
    // alone tells the model nothing.
    host.autostartChanged();
    EXPECT_FALSE(model.autostartEnabled());
}

// Each case takes away one permission and asks for that one. The first flag goes with the
// accessibility request and the second with screen recording, and the toast has to name the
// matching remedy.
TEST_F(ServerAppModelTest, RequestingAMissingPermissionSaysWhatToChangeOnTheXServer) {
    struct Case {
        DisplayPermissions permissions;
        void (ServerAppModel::*request)();
        const char* names;
    };
    for (const auto& [permissions, request, names] :
         {Case{{false, true}, &ServerAppModel::requestAccessibility, "XTEST"},
          Case{{true, false}, &ServerAppModel::requestScreenRecording, "xhost +SI:localuser:$USER"}}) {
        // Set before the model is made, so that it starts with the permission missing.
        host.permissions = permissions;
        auto& model = makeModel();
        settle();
        (model.*request)();
        settle();
        EXPECT_TRUE(model.toastMessage().contains(QString::fromUtf8(names))) << model.toastMessage().toStdString();
    }
    // Granted meanwhile: nothing to say, and the server starts as before.
    host.permissions = {true, true};
    auto& model = makeModel();
    settle();
    model.requestAccessibility();
    settle();
    EXPECT_EQ(model.toastMessage(), QString());
}

TEST_F(ServerAppModelTest, ARemoteSessionIsMarkedNested) {
    host.remoteSession = true;
    EXPECT_TRUE(makeModel().nestedRemoteSession());
}

// The custom address wins over the stored interface for the address served, while the interface's
// ID is kept for the selection.
TEST_F(ServerAppModelTest, ACustomAddressIsRestoredAsTheServerAddress) {
    settings->set(ModelSettingsKeys::isCustomIP, true);
    settings->set(ModelSettingsKeys::customIP, std::string("192.0.2.7"));
    settings->set(ModelSettingsKeys::selectedInterfaceId, std::string("eth0"));
    auto& model = makeModel();
    EXPECT_EQ(model.selectedIP().toStdString(), "192.0.2.7");
    EXPECT_EQ(model.customIPInput().toStdString(), "192.0.2.7");
    EXPECT_EQ(model.selectedInterfaceId().toStdString(), "eth0");
}

} // namespace
} // namespace orvant
