#pragma once

#include "edition/LicensingEdition.h"

#include <QLocalServer>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

namespace orvant {

// One running application per user and edition. The first launch listens on a local socket of that name;
// a later launch finds it, asks it to show its window, and ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // The socket name of this user's instance of `edition`.
    static QString nameFor(LicensingEdition edition);

    explicit SingleInstance(QString name, QObject* parent = nullptr);

    // Wakes the running instance of the name and returns false when one answers; otherwise listens (taking
    // over a socket a crashed one left) and returns true, also when listening fails, which is logged.
    bool claimOrActivateRunning();

signals:
    // Another launch asked this instance to show itself.
    void activationRequested();

private:
    bool activateRunning();

    QString name_;
    QLockFile claimLock_;
    std::unique_ptr<QLocalServer> server_;
};

} // namespace orvant
