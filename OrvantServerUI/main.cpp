#include "OrvantRendezvous/PasswordManager.h"
#include "OrvantServerUI/ModelHost.h"
#include "OrvantServerUI/QtMainQueue.h"
#include "OrvantServerUI/QtModelScheduler.h"
#include "OrvantServerUI/QtPasteboard.h"
#include "OrvantServerUI/QuitOnSignals.h"
#include "OrvantServerUI/ServerAppModel.h"
#include "OrvantServerUI/ServerMainRunner.h"
#include "OrvantServerUI/shell/RemoteAccessModel.h"
#include "OrvantServerUI/shell/ServerApplicationDelegate.h"
#include "OrvantServerUI/shell/SingleInstance.h"
#include "platform/system/AppSupportPaths.h"
#include "platform/system/DescriptorLimit.h"

#include <QApplication>
#include <QSysInfo>

#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <optional>

namespace {

using namespace orvant;

// With --print-temporary-password the temporary password goes to standard output, never to the log: at
// start and at each renewal, for the run command to show in its terminal.
void printTemporaryPassword(const std::string& password) {
    if (!password.empty()) {
        std::printf("Temporary password: %s\n", password.c_str());
        std::fflush(stdout);
    }
}

std::optional<runtime::Subscription> temporaryPasswordOutput(const QStringList& arguments) {
    if (!arguments.contains(QStringLiteral("--print-temporary-password"))) {
        return std::nullopt;
    }
    const runtime::Published<std::string>& password = PasswordManager::shared().currentTemporaryPassword();
    printTemporaryPassword(password.value());
    return password.subscribe(&printTemporaryPassword);
}

void startApplication(int& argc, char** argv) {
    QApplication application(argc, argv);
    const AppEditionConfig edition = AppEditionConfig::current();
    SingleInstance instance(SingleInstance::nameFor(edition.edition()));
    if (!instance.claimOrActivateRunning()) {
        return;
    }
    QuitOnSignals quitOnSignals{SIGTERM, SIGINT, SIGHUP};
    QtModelScheduler scheduler;
    QtMainQueue mainQueue(application);
    auto pasteboard = std::make_shared<QtPasteboard>();
    ServerAppModel* model = nullptr;
    ServerApplicationDelegate delegate(edition, scheduler, [&] {
        auto made = std::make_unique<ServerAppModel>(ServerAppModel::Environment{
            system::SettingsStore::standard(), edition, scheduler, ModelHost::system(),
            QSysInfo::machineHostName().toStdString(), system::applicationSupportDirectory(),
            WebLoginChecker::shared(), ModelServers::system(pasteboard)});
        model = made.get();
        return std::unique_ptr<QObject>(std::move(made));
    }, [] { return std::unique_ptr<QObject>(RemoteAccessModel::system(nullptr)); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &ServerApplicationDelegate::showSettingsWindow);
    delegate.applicationDidFinishLaunching(QApplication::arguments());
    const std::optional<runtime::Subscription> passwordOutput = temporaryPasswordOutput(QApplication::arguments());
    application.exec();
    // The servers end before the model and the event loop they report to.
    if (model) {
        model->stop();
    }
}

} // namespace

int main(int argc, char** argv) {
    // Every session allocates and frees megabytes (encoder planes, frames, packets). With glibc's default,
    // freeing them raises the mmap threshold, so the next session's buffers come from the per-thread heaps,
    // which fragment and keep growing as viewers come and go. A fixed threshold maps large buffers and
    // returns them to the system with their session.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    orvant::system::raiseDescriptorLimit();
    return ServerMainRunner::run(LicensingEdition::ru, argc, argv, &startApplication);
}
