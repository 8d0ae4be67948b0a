#pragma once

#include "edition/LicensingEdition.h"
#include "platform/runtime/CHandle.h"

#include <QLocalServer>
#include <QObject>
#include <QString>

#include <filesystem>
#include <memory>

namespace orvant {

// One running application per user and edition. The first launch takes a lock for as long as it runs and
// listens on a local socket of that name; a later launch finds the lock taken, asks the running one over the
// socket to show its window, and ends. Both live in an owner-only folder, so no other user can create or
// hold them; the lock is an flock, which ends with its process however it ends, so no file left behind
// (empty, garbage, from another host) ever keeps a launch waiting.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket name of this user's instance of `edition`.
    static QString nameFor(LicensingEdition edition);
    // $XDG_RUNTIME_DIR when it is an absolute path to a folder of this user's that only they may enter;
    // otherwise the owner-only state folder, $XDG_STATE_HOME/Orvant or ~/.local/state/Orvant (made when missing).
    static std::filesystem::path standardFolder();

    SingleInstance(QString name, std::filesystem::path folder, QObject* parent = nullptr);
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    const std::filesystem::path& lockFile() const { return lockFile_; }
    const std::filesystem::path& socketFile() const { return socketFile_; }

    // Returns true when this launch is the instance: it holds the lock and listens (taking over a socket a
    // crashed one left; a failure to listen is logged). Returns false when another instance holds the lock:
    // it has been asked to show itself, or, when it did not answer, a message says so. A lock that cannot be
    // taken at all (no folder) is logged and the launch goes on as the instance.
    bool claimOrActivateRunning();

signals:
    // Another launch asked this instance to show itself.
    void activationRequested();

private:
    bool activateRunning();
    void listen();

    QString name_;
    std::filesystem::path lockFile_;
    std::filesystem::path socketFile_;
    runtime::FileDescriptor lockDescriptor_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace orvant
