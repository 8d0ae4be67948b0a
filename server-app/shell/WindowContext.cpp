/*
 * Adapts the C++ model and platform calls to types that QML can use, with QString at the boundary
 * and UTF-8 text inside. The constructor gathers the facts that stay fixed for the window's life.
 * The invokable methods keep no state: they turn the language code into an AppLanguage where they
 * need one, ask the localisation, telemetry or shell code, and convert the result back.
 */
#include "server-app/shell/WindowContext.h"

#include "rendezvous/DeviceID.h"
#include "rendezvous/PublicWebLinks.h"
#include "server-app/model/ServerAppModel.h"
#include "server-app/model/ServerL10n.h"
#include "server-app/shell/DisplayFigures.h"
#include "server-app/shell/ShellModel.h"
#include "server-app/shell/TelemetryTexts.h"
#include "web-bridge/sessions/WebSessionCoordinator.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QVariantMap>
#include <QtGlobal>

namespace orvant {

namespace {

// The methods that take a language code all resolve it here, so they share one fallback.
AppLanguage languageOf(const QString& code) {
    return appLanguageFromRawValue(code.toStdString()).value_or(AppLanguage::english);
}

// The length is passed along because a string_view need not end in a null.
QString qText(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The edition is read only here and no reference to it is kept, so it need not outlive the
// constructor. The device ID is used twice, formatted for display and plain for the link.
WindowContext::WindowContext(const AppEditionConfig& edition, QObject* parent)
    : QObject(parent)
    , versionLine_(QStringLiteral("v") + ServerAppModel::appVersion() + QStringLiteral(" (") +
                   qText(WebSessionCoordinator::currentBuildId()) + QStringLiteral(")"))
    , deviceId_(QString::fromStdString(DeviceID::current().formatted()))
    , connectLink_(QString::fromStdString(
          PublicWebLinks::webConnectURL(edition, DeviceID::current().plainString()).string()))
    , controlPort_(edition.defaultControlPort())
    , defaultHttpsPort_(edition.defaultHttpsPort())
    , languagePickerVisible_(edition.isLanguagePickerVisible())
    , supportURL_(QString::fromStdString(edition.supportURL().string())) {
    for (AppLanguage language : supportedAppLanguages(edition.edition())) {
        languages_.append(QVariantMap{{QStringLiteral("code"), qText(rawValue(language))},
                                      {QStringLiteral("name"), qText(displayName(language))}});
    }
}

QString WindowContext::text(const QString& key, const QString& languageCode) const {
    auto found = ServerL10n::text(key.toStdString(), languageOf(languageCode));
    if (!found) {
        qWarning("The settings window has no text %s", qPrintable(key));
        return key;
    }
    return qText(*found);
}

QString WindowContext::mainDisplayFigures() const {
    // The qualifier picks the free function; without it the name would find this method, which
    // would call itself forever.
    return orvant::mainDisplayFigures();
}

QString WindowContext::liveClients(const QString& languageCode, qint64 count) const {
    return QString::fromStdString(ServerL10n::telemetryLiveClients(languageOf(languageCode), count));
}

QString WindowContext::frameRateText(qint64 clients, double fps) const {
    return QString::fromStdString(TelemetryTexts::frameRate(clients, fps));
}

QString WindowContext::bitrateText(const QString& languageCode, qint64 clients, double mbps) const {
    return QString::fromStdString(TelemetryTexts::bitrate(languageOf(languageCode), clients, mbps));
}

QString WindowContext::dataSentText(const QString& languageCode, double megabytes) const {
    return QString::fromStdString(TelemetryTexts::dataSent(languageOf(languageCode), megabytes));
}

QString WindowContext::languageName(const QString& languageCode) const {
    return qText(displayName(languageOf(languageCode)));
}

void WindowContext::copyText(const QString& text) const {
    QGuiApplication::clipboard()->setText(text);
}

bool WindowContext::openLink(const QString& link) const {
    return ShellModel::openLink(link);
}

} // namespace orvant
