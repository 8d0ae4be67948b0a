#pragma once

#include "edition/AppEditionConfig.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

namespace orvant {

// What the settings window's QML needs beside the model: its texts by key in the model's language, the
// edition's fixed facts, and the clipboard and the default browser. The window hands it to its pages as
// `shell`.
class WindowContext final : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The settings window makes its own.")
    // "v" + version + " (" + build + ")".
    Q_PROPERTY(QString versionLine READ versionLine CONSTANT)
    // This host's device ID in three groups of three digits.
    Q_PROPERTY(QString deviceId READ deviceId CONSTANT)
    // The edition's public connect page for this device ID; it carries no grant.
    Q_PROPERTY(QString connectLink READ connectLink CONSTANT)
    // The native viewers' control port and the default HTTPS port, the port offset included.
    Q_PROPERTY(int controlPort READ controlPort CONSTANT)
    Q_PROPERTY(int defaultHttpsPort READ defaultHttpsPort CONSTANT)
    Q_PROPERTY(bool languagePickerVisible READ languagePickerVisible CONSTANT)
    Q_PROPERTY(QString supportURL READ supportURL CONSTANT)
    // The languages the edition offers, in menu order: maps of `code` and `name`.
    Q_PROPERTY(QVariantList languages READ languages CONSTANT)

public:
    WindowContext(const AppEditionConfig& edition, QObject* parent = nullptr);

    QString versionLine() const { return versionLine_; }
    QString deviceId() const { return deviceId_; }
    QString connectLink() const { return connectLink_; }
    int controlPort() const { return controlPort_; }
    int defaultHttpsPort() const { return defaultHttpsPort_; }
    bool languagePickerVisible() const { return languagePickerVisible_; }
    QString supportURL() const { return supportURL_; }
    QVariantList languages() const { return languages_; }

    // The text of `key` in the language of that code (English for an unknown code). An unknown key is a
    // programming error: it is logged and shown as the key itself.
    Q_INVOKABLE QString text(const QString& key, const QString& languageCode) const;
    // The main display's pixel and point sizes and scale, read now.
    Q_INVOKABLE QString mainDisplayFigures() const;
    Q_INVOKABLE QString liveClients(const QString& languageCode, qint64 count) const;
    // The telemetry strip's figures (TelemetryTexts).
    Q_INVOKABLE QString frameRateText(qint64 clients, double fps) const;
    Q_INVOKABLE QString bitrateText(const QString& languageCode, qint64 clients, double mbps) const;
    Q_INVOKABLE QString dataSentText(const QString& languageCode, double megabytes) const;
    // The display name of a language code ("English 🇬🇧").
    Q_INVOKABLE QString languageName(const QString& languageCode) const;

    // Replaces the clipboard's content with `text` alone.
    Q_INVOKABLE void copyText(const QString& text) const;
    // Opens a well-formed absolute link with the system's handler; anything else does nothing. True when
    // it was handed on.
    Q_INVOKABLE bool openLink(const QString& link) const;

private:
    QString versionLine_;
    QString deviceId_;
    QString connectLink_;
    int controlPort_;
    int defaultHttpsPort_;
    bool languagePickerVisible_;
    QString supportURL_;
    QVariantList languages_;
};

} // namespace orvant
