/*
 * Decides at launch whether this process becomes the running instance or hands over to one that
 * already runs. The lock is tried first and alone settles the question; the socket only carries
 * the request to show the window, and connecting to it is the whole message, as no bytes are
 * exchanged. If the lock fails for a reason other than being held, the launch goes on without it.
 */
#include "server-app/shell/SingleInstance.h"

#include "platform/system/AppSupportPaths.h"
#include "platform/system/OwnerOnlyFile.h"

#include <QDeadlineTimer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace orvant {

namespace {

// Generous: it bounds how long a launch waits for a running instance that hangs, or for one that took the
// lock a moment ago to start listening.
constexpr int handOverTimeoutMs = 2000;
constexpr int handOverRetryMs = 50;

// Uses lstat, so a symbolic link is not followed and fails the directory test. Mode 0700 passes;
// 0750 leaves 050 under the mask and fails.
bool isPrivateFolderOfOurs(const char* path) {
    struct stat info {};
    return path != nullptr && path[0] == '/' && ::lstat(path, &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == ::geteuid() && (info.st_mode & 077) == 0;
}

// The lock file, owner-only; a link in its place is refused. -1 when it cannot be opened, with errno.
int openLockFile(const std::filesystem::path& file) {
    // Close-on-exec matters for the lock: an flock belongs to the open file description, so a
    // child process that inherited it could keep the lock after this process ends.
    return ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
}

} // namespace

// For the ru edition and user id 1000 this gives "orvant-server-ru-1000".
QString SingleInstance::nameFor(LicensingEdition edition) {
    return QStringLiteral("orvant-server-%1-%2")
        .arg(edition == LicensingEdition::ru ? QStringLiteral("ru") : QStringLiteral("global"))
        .arg(::getuid());
}

std::filesystem::path SingleInstance::standardFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); isPrivateFolderOfOurs(runtime)) {
        return runtime;
    }
    // A failure to make this folder is only logged; the path is returned anyway, and opening the
    // lock in it then decides how the launch goes on.
    std::filesystem::path folder = system::stateDirectory();
    try {
        system::makeOwnerOnlyDirectory(folder);
    } catch (const std::exception& error) {
        qWarning("Cannot make the folder for the launch lock %s: %s", folder.c_str(), error.what());
    }
    return folder;
}

// The file paths are built from name_, not from the parameter, which has already been moved from;
// this relies on name_ being declared first.
SingleInstance::SingleInstance(QString name, std::filesystem::path folder, QObject* parent)
    : QObject(parent)
    , name_(std::move(name))
    , lockFile_(folder / (name_.toStdString() + ".lock"))
    , socketFile_(folder / name_.toStdString()) {}

SingleInstance::SingleInstance(QString name, QObject* parent)
    : SingleInstance(std::move(name), standardFolder(), parent) {}

SingleInstance::~SingleInstance() {
    // The socket goes before the lock: closing the server removes its socket file, which could
    // otherwise be the one a new lock holder has just created.
    server_.reset();
    lockDescriptor_.reset();
}

bool SingleInstance::claimOrActivateRunning() {
    lockDescriptor_.reset(openLockFile(lockFile_));
    if (!lockDescriptor_) {
        qWarning("Cannot open the launch lock %s: %s; starting without it", lockFile_.c_str(), std::strerror(errno));
        listen();
        return true;
    }
    // The lock's content is never read: whoever holds the flock is the instance.
    if (::flock(lockDescriptor_.get(), LOCK_EX | LOCK_NB) == 0) {
        listen();
        return true;
    }
    // Saved at once, because closing the descriptor may change errno.
    const int error = errno;
    lockDescriptor_.reset();
    // EWOULDBLOCK means that another open file holds the lock; other errors say nothing about a
    // running instance.
    if (error != EWOULDBLOCK) {
        qWarning("Cannot take the launch lock %s: %s; starting without it", lockFile_.c_str(), std::strerror(error));
        listen();
        return true;
    }
    if (activateRunning()) {
        qInfo("Another instance holds %s; it was asked to show its window and this launch ends.", lockFile_.c_str());
    } else {
        qWarning("Another instance holds %s but does not answer on %s; this launch ends. End that instance to "
                 "start a new one.",
                 lockFile_.c_str(), socketFile_.c_str());
    }
    return false;
}

void SingleInstance::listen() {
    const QString socket = QString::fromStdString(socketFile_.string());
    // A socket file left by a crash would make listen() fail with the address in use.
    QLocalServer::removeServer(socket);
    server_ = std::make_unique<QLocalServer>();
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_.get(), &QLocalServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, so the queue is drained.
        while (auto* connection = server_->nextPendingConnection()) {
            connection->disconnectFromServer();
            connection->deleteLater();
            emit activationRequested();
        }
    });
    if (!server_->listen(socket)) {
        // Still the only instance; later launches just will not find it.
        qWarning("Cannot listen for later launches on %s: %s", qPrintable(socket),
                 qPrintable(server_->errorString()));
    }
}

bool SingleInstance::activateRunning() {
    // The holder may have taken the lock a moment ago and not be listening yet.
    const QDeadlineTimer deadline(handOverTimeoutMs);
    const QString name = QString::fromStdString(socketFile_.string());
    for (;;) {
        QLocalSocket socket;
        socket.connectToServer(name);
        // Each try gets only the time that is left: after a refusal at once and one pause of 50
        // ms, about 1950 ms.
        if (socket.waitForConnected(static_cast<int>(deadline.remainingTime()))) {
            socket.disconnectFromServer();
            // The socket may already be disconnected here, and waiting in that state fails with a
            // warning.
            if (socket.state() != QLocalSocket::UnconnectedState) {
                socket.waitForDisconnected(handOverTimeoutMs);
            }
            return true;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(handOverRetryMs);
    }
}

} // namespace orvant
