#pragma once

#include "rendezvous/PasswordManager.h"
#include "rendezvous/SessionGrantManager.h"
#include "rendezvous/testing/PasswordManagerFixture.h"
#include "server-app/shell/RemoteAccessModel.h"

#include <memory>

namespace orvant {

// The remote-ID page's view over a real password manager of its own: its own store, tokens, settings and
// unattended file in a temporary folder, a clock, main queue and countdown the test drives.
struct TestRemoteAccess {
    static constexpr std::uint64_t deviceNumber = 294414422;

    testing::TemporaryFolder folder;
    std::shared_ptr<runtime::testing::FakeClock> clock = std::make_shared<runtime::testing::FakeClock>();
    SessionResumeTokens tokens{clock};
    PasswordAuthStore store{tokens, clock};
    system::SettingsStore settings{folder.path() / "config" / "settings.json"};
    testing::ManualMainQueue main;
    testing::ManualTicker ticker;
    std::shared_ptr<PasswordManager> passwords = PasswordManager::create(PasswordManager::Environment{
        store,
        tokens,
        settings,
        UnattendedPasswordStore(folder.path() / "Orvant" / "Unattended Access Hash.txt"),
        clock,
        [this](std::function<void()> work) { main.post(std::move(work)); },
        [this](std::function<void()> tick) { return ticker.start(std::move(tick)); },
    });
    SessionGrantManager grants{SessionGrantManager::Key{}, clock};
    AppEditionConfig edition = AppEditionConfig::global();

    std::unique_ptr<RemoteAccessModel> make() {
        return std::make_unique<RemoteAccessModel>(*passwords, grants, edition, DeviceID(deviceNumber));
    }
};

} // namespace orvant
