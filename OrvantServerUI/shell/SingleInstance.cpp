#include "OrvantServerUI/shell/SingleInstance.h"

#include <QDir>
#include <QLocalSocket>

#include <unistd.h>

namespace orvant {

namespace {

// Generous: it only bounds how long a launch waits for a running instance that hangs.
constexpr int handOverTimeoutMs = 2000;

} // namespace

QString SingleInstance::nameFor(LicensingEdition edition) {
    return QStringLiteral("orvant-server-%1-%2")
        .arg(edition == LicensingEdition::ru ? QStringLiteral("ru") : QStringLiteral("global"))
        .arg(::getuid());
}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : QObject(parent), name_(std::move(name)), claimLock_(QDir::temp().filePath(name_ + QStringLiteral(".lock"))) {}

bool SingleInstance::claimOrActivateRunning() {
    // Two launches at once: the lock makes one of them check and listen before the other looks.
    claimLock_.setStaleLockTime(0);
    const bool locked = claimLock_.lock();
    if (!locked) {
        qWarning("Cannot take the launch lock %s", qPrintable(claimLock_.fileName()));
    }
    if (activateRunning()) {
        claimLock_.unlock();
        return false;
    }
    QLocalServer::removeServer(name_);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        while (auto* connection = server_->nextPendingConnection()) {
            connection->disconnectFromServer();
            connection->deleteLater();
            emit activationRequested();
        }
    });
    if (!server_->listen(name_)) {
        // Still the only instance known; later launches just will not find it.
        qWarning("Cannot listen for later launches on %s: %s", qPrintable(name_),
                 qPrintable(server_->errorString()));
    }
    claimLock_.unlock();
    return true;
}

bool SingleInstance::activateRunning() {
    QLocalSocket socket;
    socket.connectToServer(name_);
    if (!socket.waitForConnected(handOverTimeoutMs)) {
        return false;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) {
        socket.waitForDisconnected(handOverTimeoutMs);
    }
    return true;
}

} // namespace orvant
