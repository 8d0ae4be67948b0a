#include "platform/system/AppSupportPaths.h"
#include "platform/system/DescriptorLimit.h"
#include "platform/x11/X11Connection.h"
#include "rendezvous/PasswordManager.h"
#include "server-app/model/ModelHost.h"
#include "server-app/model/QtMainQueue.h"
#include "server-app/model/QtModelScheduler.h"
#include "server-app/model/QtPasteboard.h"
#include "server-app/model/QtPostedWork.h"
#include "server-app/model/QuitOnSignals.h"
#include "server-app/model/ServerAppModel.h"
#include "server-app/model/ServerMainRunner.h"
#include "server-app/shell/RemoteAccessModel.h"
#include "server-app/shell/ServerApplicationDelegate.h"
#include "server-app/shell/SingleInstance.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSysInfo>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <optional>
#include <xcb/xcb.h>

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

// A lost X display ends the program the way Quit does (servers stopped, files written), then with status 1
// at once: the static destructors would close X connections that are gone and free what the pool's threads
// still use.
std::atomic<ServerAppModel*> runningModel{nullptr};
std::atomic<bool> displayLost{false};

[[noreturn]] void endAfterDisplayLoss(ServerAppModel* model) {
    if (model) {
        model->stop();
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// Ends a running program at a display loss Qt met before the quit below was taken.
void endOnExitFromEventLoop() {
    ServerAppModel* model = runningModel.exchange(nullptr);
    if (!model) {
        return;
    }
    x11::confirmDisplay();
    endAfterDisplayLoss(model);
}

// Qt ends the program itself when its own X connection breaks: it warns, then calls exit(1) from within the
// event loop. exit() runs the destructors of every static made after the hook above was registered, in
// reverse order, before that hook: the tables and singletons the sessions made on first use are freed under
// the pool's threads still running them. So the program ends at that warning, before exit() is called.
QtMessageHandler qtMessageOutput = nullptr;
QThread* qtEventLoopThread = nullptr;

bool qtConnectionBroke() {
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 != nullptr && xcb_connection_has_error(x11->connection()) != 0;
}

// Only on the event loop's thread, which is also the one that clears runningModel once the loop is left.
void endAtQtDisplayLossWarning(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    qtMessageOutput(type, context, message);
    if (type == QtWarningMsg && QThread::currentThread() == qtEventLoopThread && runningModel.load() != nullptr &&
        qtConnectionBroke()) {
        endOnExitFromEventLoop();
    }
}

class QuitOnDisplayLoss {
public:
    QuitOnDisplayLoss() {
        x11::onDisplayLost([] {
            displayLost = true;
            QMetaObject::invokeMethod(QCoreApplication::instance(),
                                      orderedAfterPost([] { QCoreApplication::exit(1); }), Qt::QueuedConnection);
        });
    }
    ~QuitOnDisplayLoss() { x11::onDisplayLost({}); }
    QuitOnDisplayLoss(const QuitOnDisplayLoss&) = delete;
    QuitOnDisplayLoss& operator=(const QuitOnDisplayLoss&) = delete;
};

int startApplication(int& argc, char** argv) {
    QApplication application(argc, argv);
    const AppEditionConfig edition = AppEditionConfig::current();
    SingleInstance instance(SingleInstance::nameFor(edition.edition()));
    if (!instance.claimOrActivateRunning()) {
        return 0;
    }
    QuitOnSignals quitOnSignals{SIGTERM, SIGINT, SIGHUP};
    const QuitOnDisplayLoss quitOnDisplayLoss;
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
        runningModel = model;
        return std::unique_ptr<QObject>(std::move(made));
    }, [] { return std::unique_ptr<RemoteAccessModel>(RemoteAccessModel::system(nullptr)); });
    QObject::connect(&instance, &SingleInstance::activationRequested, &delegate,
                     &ServerApplicationDelegate::showSettingsWindow);
    delegate.applicationDidFinishLaunching(QApplication::arguments());
    const std::optional<runtime::Subscription> passwordOutput = temporaryPasswordOutput(QApplication::arguments());
    // Registered once the servers run: it runs before the destructors of what was made until now, not of the
    // statics made later (see endAtQtDisplayLossWarning).
    std::atexit(&endOnExitFromEventLoop);
    qtEventLoopThread = QThread::currentThread();
    qtMessageOutput = qInstallMessageHandler(&endAtQtDisplayLossWarning);
    const int status = application.exec();
    runningModel = nullptr;
    if (displayLost) {
        endAfterDisplayLoss(model);
    }
    // The servers end before the model and the event loop they report to.
    if (model) {
        model->stop();
    }
    return status;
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
