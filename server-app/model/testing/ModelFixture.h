#pragma once

#include "platform/runtime/testing/FakeClock.h"
#include "platform/system/testing/EnvironmentOverride.h"
#include "platform/system/testing/TemporaryFolder.h"
#include "security/FilePasswordVerifierStore.h"
#include "server-app/model/ServerAppModel.h"
#include "server-app/model/testing/FakeModelHost.h"
#include "server-app/model/testing/FakeModelServers.h"
#include "server-app/model/testing/ManualModelScheduler.h"
#include "web-bridge/sessions/WebTrafficTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

namespace orvant {

// A model over settings, home and data folders of its own, a manual scheduler and a fake host.
class ModelFixture : public ::testing::Test {
protected:
    testing::TemporaryFolder folder;
    EnvironmentOverride environment{{"OV_PORT_OFFSET", nullptr},
                                    {"OV_DEV_MODE", nullptr},
                                    {"HOME", folder.path().c_str()},
                                    {"XDG_DATA_HOME", (folder.path() / "data").c_str()},
                                    {"XDG_CONFIG_HOME", (folder.path() / "config").c_str()},
                                    {"XDG_STATE_HOME", (folder.path() / "state").c_str()}};
    std::unique_ptr<system::SettingsStore> settings =
        std::make_unique<system::SettingsStore>(folder.path() / "config" / "settings.json");
    ManualModelScheduler scheduler;
    FakeModelHost host;
    FakeModelServers servers;
    SessionResumeTokens resumeTokens;
    PasswordAuthStore store{resumeTokens};
    SessionGrantManager grants{SessionGrantManager::Key{}};
    std::unique_ptr<WebLoginChecker> checker = std::make_unique<WebLoginChecker>(
        WebLoginChecker::Dependencies{LicensingEdition::global, store, grants, [] {
                                          return std::string("123456789");
                                      }});
    std::unique_ptr<ServerAppModel> model;

    ServerAppModel& makeModel(const AppEditionConfig& edition = AppEditionConfig::global()) {
        model.reset();
        model = std::make_unique<ServerAppModel>(
            ServerAppModel::Environment{*settings, edition, scheduler, host.host(), "studio", supportFolder(),
                                        *checker, servers.servers()});
        return *model;
    }

    std::filesystem::path supportFolder() const { return folder.path() / "data" / "Orvant"; }
    std::filesystem::path verifierFile() const { return supportFolder() / "Password Verifier.bin"; }
    // A saved password, with which the model starts its servers.
    void savePassword() {
        std::filesystem::create_directories(supportFolder());
        FilePasswordVerifierStore(verifierFile()).save(PasswordVerifier::create("password1", 1000));
    }

    // What the running web server reports at the end of an interval of `length` in which it sent `frames`
    // video frames of `bytes` in all (none: other bytes), figured by the browser path's own tracker.
    void browserTraffic(int clients, bool encrypted, std::chrono::milliseconds length, int frames,
                        std::uint64_t bytes) {
        for (int frame = 0; frame < frames; ++frame) {
            traffic.record(bytes / frames + (frame == 0 ? bytes % frames : 0), true);
        }
        if (frames == 0) {
            traffic.record(bytes, false);
        }
        trafficClock.advance(length);
        servers.lastWeb()->request.providers.onMetricsUpdate(traffic.tick(clients, encrypted));
        scheduler.runPosted();
    }

    // Runs the background work and the hops back until nothing is left.
    void settle() {
        while (!host.background.empty() || scheduler.pendingPosts() > 0) {
            host.runBackground();
            scheduler.runPosted();
        }
    }

    // The settings as a restarted program reads them from the file.
    void restartSettings() {
        model.reset();
        auto file = settings->file();
        settings.reset();
        settings = std::make_unique<system::SettingsStore>(file);
    }

private:
    runtime::testing::FakeClock trafficClock;
    WebTrafficTracker traffic{trafficClock};
};

} // namespace orvant
