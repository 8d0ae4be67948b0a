/*
 * Gives QML a view of the password manager and mints links through the grant manager. Getters read
 * the manager on each call and keep no copy here, so a property cannot drift from it. The
 * constructor's subscriptions turn the manager's changes into the notify signals that make
 * bindings call those getters again. The unattended password methods also emit their signal
 * themselves, since the subscription behind it watches only the enabled flag.
 */
#include "server-app/shell/RemoteAccessModel.h"

#include "rendezvous/PasswordManager.h"
#include "rendezvous/PublicWebLinks.h"
#include "rendezvous/SessionGrantManager.h"
#include "security/WhiteSpace.h"
#include "server-app/model/SecretClipboard.h"

#include <algorithm>

namespace orvant {

namespace {

// The link a grant cannot spoil: 15 minutes, single use.
constexpr double oneClickLifetimeSeconds = 900;

} // namespace

RemoteAccessModel::RemoteAccessModel(PasswordManager& passwords, SessionGrantManager& grants,
                                     AppEditionConfig edition, DeviceID deviceID, QObject* parent)
    : QObject(parent)
    , passwords_(passwords)
    , grants_(grants)
    , edition_(std::move(edition))
    , deviceID_(deviceID) {
    // The handlers ignore the value they are given: a signal only tells QML to call the getter,
    // which reads the manager afresh.
    subscriptions_.push_back(passwords_.currentTemporaryPassword().subscribe(
        [this](const std::string&) { emit temporaryPasswordChanged(); }));
    subscriptions_.push_back(passwords_.isLockedOut().subscribe([this](bool) { emit lockoutChanged(); }));
    // Shares its signal with the flag above, so a change of either makes QML read both again.
    subscriptions_.push_back(passwords_.lockoutRemainingSeconds().subscribe([this](int) { emit lockoutChanged(); }));
    subscriptions_.push_back(
        passwords_.rotateOnDisconnect().subscribe([this](bool) { emit rotateOnDisconnectChanged(); }));
    subscriptions_.push_back(
        passwords_.isUnattendedAccessEnabled().subscribe([this](bool) { emit unattendedPasswordChanged(); }));
}

RemoteAccessModel* RemoteAccessModel::system(QObject* parent) {
    // With a null parent the caller owns the result, otherwise the parent deletes it. Both
    // managers are held by reference and must outlive it.
    return new RemoteAccessModel(PasswordManager::shared(), SessionGrantManager::shared(), AppEditionConfig::current(),
                                 DeviceID::current(), parent);
}

QString RemoteAccessModel::currentTemporaryPassword() const {
    return QString::fromStdString(passwords_.currentTemporaryPassword().value());
}

bool RemoteAccessModel::isLockedOut() const {
    return passwords_.isLockedOut().value();
}

int RemoteAccessModel::lockoutRemainingSeconds() const {
    return passwords_.lockoutRemainingSeconds().value();
}

bool RemoteAccessModel::rotateOnDisconnect() const {
    return passwords_.rotateOnDisconnect().value();
}

void RemoteAccessModel::setRotateOnDisconnect(bool rotate) {
    passwords_.setRotateOnDisconnect(rotate);
}

bool RemoteAccessModel::hasUnattendedPasswordSet() const {
    return passwords_.hasUnattendedPasswordSet();
}

void RemoteAccessModel::regenerateTemporaryPassword() {
    // Old resume tokens go first, so none is left from before once the new password is out.
    passwords_.revokeSessionResumeTokens();
    passwords_.regenerateTemporaryPassword(false);
    passwords_.resetFailedAttempts();
}

void RemoteAccessModel::resetFailedAttempts() {
    passwords_.resetFailedAttempts();
}

void RemoteAccessModel::copyTemporaryPassword() const {
    copySecretToClipboard(passwords_.currentTemporaryPassword().value());
}

// Can be const although each call adds a grant: grants_ is a reference, so this object's constness
// does not reach the manager.
QString RemoteAccessModel::mintOneClickLink() const {
    return QString::fromStdString(
        PublicWebLinks::webGrantConnectURL(edition_, deviceID_.plainString(), oneClickLifetimeSeconds, grants_)
            .string());
}

QString RemoteAccessModel::setUnattendedPassword(const QString& password) {
    std::string text = password.toStdString();
    // The manager's own trimming, so that what is tested here is what it would store.
    if (trimmingWhiteSpace(text).empty()) {
        return {};
    }
    const auto error = passwords_.setUnattendedPassword(text);
    std::fill(text.begin(), text.end(), '\0');
    // Emitted on failure too, because a password that could not be written to disk is still in
    // force for this run.
    emit unattendedPasswordChanged();
    return error ? QString::fromStdString(error->description()) : QStringLiteral("saved");
}

// Empty means success here, whereas setUnattendedPassword reports success as "saved" and returns
// empty when it stored nothing.
QString RemoteAccessModel::clearUnattendedPassword() {
    const auto error = passwords_.clearUnattendedPassword();
    emit unattendedPasswordChanged();
    return error ? QString::fromStdString(error->description()) : QString();
}

} // namespace orvant
