#pragma once

#include "edition/AppEditionConfig.h"
#include "platform/runtime/Subscription.h"
#include "rendezvous/DeviceID.h"

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <vector>

namespace orvant {

class PasswordManager;
class SessionGrantManager;

// What the remote-ID page shows and does beside the application model: the password manager's temporary
// password, lock-out, rotation policy and unattended password, and the one-click links into the browser
// client. Main thread, like the manager; every change of the manager is published at once. The window
// hands it to the remote-ID page as `remoteAccess`.
class RemoteAccessModel final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application makes the one over its password manager.")
    Q_PROPERTY(QString currentTemporaryPassword READ currentTemporaryPassword NOTIFY temporaryPasswordChanged)
    Q_PROPERTY(bool isLockedOut READ isLockedOut NOTIFY lockoutChanged)
    Q_PROPERTY(int lockoutRemainingSeconds READ lockoutRemainingSeconds NOTIFY lockoutChanged)
    Q_PROPERTY(bool rotateOnDisconnect READ rotateOnDisconnect WRITE setRotateOnDisconnect NOTIFY
                   rotateOnDisconnectChanged)
    Q_PROPERTY(bool hasUnattendedPasswordSet READ hasUnattendedPasswordSet NOTIFY unattendedPasswordChanged)

public:
    RemoteAccessModel(PasswordManager& passwords, SessionGrantManager& grants, AppEditionConfig edition,
                      DeviceID deviceID, QObject* parent = nullptr);
    // The process's password manager and grants, the active edition and this host's device ID.
    static RemoteAccessModel* system(QObject* parent);

    QString currentTemporaryPassword() const;
    bool isLockedOut() const;
    int lockoutRemainingSeconds() const;
    bool rotateOnDisconnect() const;
    void setRotateOnDisconnect(bool rotate);
    bool hasUnattendedPasswordSet() const;

    // A new temporary password without grace, resume tokens voided, the failed attempts and any lock-out
    // cleared.
    Q_INVOKABLE void regenerateTemporaryPassword();
    Q_INVOKABLE void resetFailedAttempts();
    // The temporary password onto the clipboard, marked secret.
    Q_INVOKABLE void copyTemporaryPassword() const;
    // A link with a new single-use grant valid 15 minutes: each call mints one, so call it only when a
    // link is handed out.
    Q_INVOKABLE QString mintOneClickLink() const;
    // The password, trimmed, becomes the unattended password unless nothing is left of it. Returns "saved",
    // "" when nothing was stored, or the error's text when the file could not be written (the password
    // then works until the program ends).
    Q_INVOKABLE QString setUnattendedPassword(const QString& password);
    // The error's text when the stored password stays behind on disk; "" otherwise.
    Q_INVOKABLE QString clearUnattendedPassword();

signals:
    void temporaryPasswordChanged();
    void lockoutChanged();
    void rotateOnDisconnectChanged();
    void unattendedPasswordChanged();

private:
    PasswordManager& passwords_;
    SessionGrantManager& grants_;
    AppEditionConfig edition_;
    DeviceID deviceID_;
    std::vector<runtime::Subscription> subscriptions_;
};

} // namespace orvant
