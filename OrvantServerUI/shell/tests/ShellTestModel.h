#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

namespace orvant {

// Stands in for the application model in the shell's tests, with the properties and operations the shell
// reaches by name, so that a test can put the model in any state (running with clients) directly. Every
// operation called is recorded by name.
class ShellTestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running MEMBER running NOTIFY runningChanged)
    Q_PROPERTY(int connectedClientsCount MEMBER connectedClientsCount NOTIFY connectedClientsCountChanged)
    Q_PROPERTY(double liveBitrateMbps MEMBER liveBitrateMbps)
    Q_PROPERTY(QString selectedIP MEMBER selectedIP NOTIFY selectedIPChanged)
    Q_PROPERTY(int webHttpsPort MEMBER webHttpsPort)
    Q_PROPERTY(QString webAccessURL MEMBER webAccessURL)
    Q_PROPERTY(QString webAccessHttpsURL MEMBER webAccessHttpsURL)
    Q_PROPERTY(bool webAccessEnabled MEMBER webAccessEnabled)
    Q_PROPERTY(bool allowConnectByID MEMBER allowConnectByID NOTIFY allowConnectByIDChanged)
    Q_PROPERTY(bool captureServerCursor MEMBER captureServerCursor)
    Q_PROPERTY(bool autostartEnabled MEMBER autostartEnabled)
    Q_PROPERTY(bool isCustomIP MEMBER isCustomIP)
    Q_PROPERTY(QString customIP MEMBER customIP)
    Q_PROPERTY(QString selectedInterfaceId MEMBER selectedInterfaceId)
    Q_PROPERTY(QVariantList availableInterfaces MEMBER availableInterfaces)
    Q_PROPERTY(bool passwordConfigured MEMBER passwordConfigured)
    Q_PROPERTY(QString password MEMBER password)
    Q_PROPERTY(bool screenRecordingGranted MEMBER screenRecordingGranted)
    Q_PROPERTY(bool accessibilityGranted MEMBER accessibilityGranted)
    Q_PROPERTY(QString currentLanguage MEMBER currentLanguage NOTIFY currentLanguageChanged)
    Q_PROPERTY(QString toastMessage MEMBER toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(QString requestedTab MEMBER requestedTab NOTIFY requestedTabChanged)

public:
    bool running = false;
    int connectedClientsCount = 0;
    double liveBitrateMbps = 0;
    QString selectedIP = QStringLiteral("127.0.0.1");
    int webHttpsPort = 49393;
    QString webAccessURL;
    QString webAccessHttpsURL;
    bool webAccessEnabled = true;
    bool allowConnectByID = true;
    bool captureServerCursor = false;
    bool autostartEnabled = false;
    bool isCustomIP = false;
    QString customIP;
    QString selectedInterfaceId;
    QVariantList availableInterfaces;
    bool passwordConfigured = false;
    QString password;
    bool screenRecordingGranted = false;
    bool accessibilityGranted = false;
    QString currentLanguage = QStringLiteral("en");
    QString toastMessage;
    QString requestedTab;

    QStringList calls;
    QStringList toasts;

    Q_INVOKABLE void start() {
        calls << QStringLiteral("start");
        running = true;
        emit runningChanged();
    }
    Q_INVOKABLE void stop() {
        calls << QStringLiteral("stop");
        running = false;
        emit runningChanged();
    }
    Q_INVOKABLE void disconnectAllClients(const QString& reason) {
        calls << QStringLiteral("disconnectAllClients ") + reason;
    }
    Q_INVOKABLE void showToast(const QString& message) { toasts << message; }
    Q_INVOKABLE void resetToAutoIP() { calls << QStringLiteral("resetToAutoIP"); }
    Q_INVOKABLE void selectInterface(int index) { calls << QStringLiteral("selectInterface %1").arg(index); }

signals:
    void runningChanged();
    void connectedClientsCountChanged();
    void selectedIPChanged();
    void allowConnectByIDChanged();
    void currentLanguageChanged();
    void toastMessageChanged();
    void requestedTabChanged();
};

} // namespace orvant
