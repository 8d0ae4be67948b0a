#pragma once

#include "server-app/model/testing/ModelFixture.h"
#include "server-app/shell/SettingsWindow.h"
#include "server-app/shell/tests/TestRemoteAccess.h"

#include <QQuickItem>
#include <QQuickWidget>

#include <chrono>
#include <memory>

namespace orvant {

// The settings window over the real application model (fake host and servers) and a real password manager.
// A test drives the model through its real inputs: the password file, the host's interfaces and
// permissions, the model's operations, and what its native service and web server report.
class WindowOverModel : public ModelFixture {
protected:
    void TearDown() override { window.reset(); }

    // A new model after its start-up work, and the window over it.
    void open(const AppEditionConfig& edition = AppEditionConfig::global()) {
        window.reset();
        makeModel(edition);
        settle();
        window = std::make_unique<SettingsWindow>(QStringLiteral("test"), *model, edition, *remoteAccess);
        window->resize(SettingsWindow::initialSize);
        window->show();
        render();
        root = window->content().rootObject();
        ASSERT_NE(root, nullptr) << "the window root did not load";
    }

    // A frame, as the screen would get it: bindings and layouts are settled before it is drawn.
    void render() const { (void)window->content().grabFramebuffer(); }

    // What the running web server reports about an interval of its browser traffic, on the window.
    void browserTraffic(int clients, bool encrypted, std::chrono::milliseconds length, int frames,
                        std::uint64_t bytes) {
        ModelFixture::browserTraffic(clients, encrypted, length, frames, bytes);
        render();
    }

    // What the running native service reports.
    void serviceReports(const ServiceReport& report) {
        servers.lastNative()->request.report(report);
        scheduler.runPosted();
        render();
    }

    TestRemoteAccess passwords;
    std::unique_ptr<RemoteAccessModel> remoteAccess = passwords.make();
    std::unique_ptr<SettingsWindow> window;
    QQuickItem* root = nullptr;
};

} // namespace orvant
