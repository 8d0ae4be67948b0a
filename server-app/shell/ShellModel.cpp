/*
 * Reaches the application model by name alone, so a misspelled property or operation shows up as a
 * log line at run time, not as a build error. The shared menu commands are built on those lookups
 * and read the model's state afresh on each use; nothing is cached here.
 */
#include "server-app/shell/ShellModel.h"

#include "server-app/shell/ShellTexts.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMetaObject>
#include <QUrl>
#include <QtGlobal>

namespace orvant {

namespace {

void reportMissing(const QObject& model, const char* operation, bool invoked) {
    if (!invoked) {
        qWarning("The application model %s has no operation %s", model.metaObject()->className(), operation);
    }
}

} // namespace

void ShellModel::write(const char* property, const QVariant& value) const {
    // setProperty also returns false when the value cannot be converted to the property's type. An
    // undeclared name is still stored as a dynamic property, so a later read would return it.
    if (!model_.setProperty(property, value)) {
        qWarning("The application model %s has no writable property %s", model_.metaObject()->className(),
                 property);
    }
}

void ShellModel::call(const char* operation) const {
    reportMissing(model_, operation, QMetaObject::invokeMethod(&model_, operation));
}

void ShellModel::call(const char* operation, bool argument) const {
    reportMissing(model_, operation, QMetaObject::invokeMethod(&model_, operation, Q_ARG(bool, argument)));
}

void ShellModel::call(const char* operation, int argument) const {
    reportMissing(model_, operation, QMetaObject::invokeMethod(&model_, operation, Q_ARG(int, argument)));
}

// Pass a real QString: a bare string literal would convert to bool first and pick that overload.
void ShellModel::call(const char* operation, const QString& argument) const {
    reportMissing(model_, operation, QMetaObject::invokeMethod(&model_, operation, Q_ARG(QString, argument)));
}

QString ShellModel::webClientAddress() const {
    auto https = text("webAccessHttpsURL");
    return https.isEmpty() ? text("webAccessURL") : https;
}

// An unreadable "running" property reads as false and so leads to "start".
void ShellModel::toggleServer() const {
    call(flag("running") ? "stop" : "start");
}

bool ShellModel::openLink(const QString& link) {
    // Strict parsing rejects malformed text instead of repairing it; a link without a scheme
    // counts as relative.
    QUrl url(link, QUrl::StrictMode);
    if (!url.isValid() || url.isRelative()) {
        return false;
    }
    QDesktopServices::openUrl(url);
    return true;
}

void ShellModel::openWebClient() const {
    openLink(webClientAddress());
}

void ShellModel::copyWebClientAddress() const {
    auto address = webClientAddress();
    if (address.isEmpty()) {
        return;
    }
    QGuiApplication::clipboard()->setText(address);
    toast(shellText(ShellText::urlCopied, russianInterface()));
}

} // namespace orvant
