/*
 * Exposes public fields as Qt properties, so that shell code reads and binds them by name while
 * tests assign them directly. A write through setProperty() or QML emits the property's signal
 * when the value changes; assigning the field emits nothing, so a test must then emit the signal
 * itself or build its view afterwards. The invokable operations append to two lists, calls and
 * toasts, which tests compare with what the shell should have asked for. Of these operations,
 * start() and stop() alone change other state.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace orvant {

// Stands in for the application model in the shell's tests, with the properties and operations the shell
// reaches by name, so that a test can put the model in any state (running with clients) directly. Every
// operation called is recorded by name.
class ShellTestModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool running MEMBER running NOTIFY runningChanged)
    Q_PROPERTY(int connectedClientsCount MEMBER connectedClientsCount NOTIFY connectedClientsCountChanged)
    Q_PROPERTY(double liveBitrateMbps MEMBER liveBitrateMbps NOTIFY liveBitrateMbpsChanged)
    Q_PROPERTY(QString selectedIP MEMBER selectedIP NOTIFY selectedIPChanged)
    Q_PROPERTY(int webHttpsPort MEMBER webHttpsPort NOTIFY webHttpsPortChanged)
    Q_PROPERTY(QString webAccessURL MEMBER webAccessURL NOTIFY webAccessURLChanged)
    Q_PROPERTY(QString webAccessHttpsURL MEMBER webAccessHttpsURL NOTIFY webAccessHttpsURLChanged)
    Q_PROPERTY(bool webAccessEnabled MEMBER webAccessEnabled NOTIFY webAccessEnabledChanged)
    Q_PROPERTY(bool allowConnectByID MEMBER allowConnectByID NOTIFY allowConnectByIDChanged)
    Q_PROPERTY(bool isRelayConfigured MEMBER isRelayConfigured CONSTANT)
    Q_PROPERTY(bool captureServerCursor MEMBER captureServerCursor NOTIFY captureServerCursorChanged)
    Q_PROPERTY(bool autostartEnabled MEMBER autostartEnabled NOTIFY autostartEnabledChanged)
    Q_PROPERTY(bool isCustomIP MEMBER isCustomIP NOTIFY isCustomIPChanged)
    Q_PROPERTY(QString customIP MEMBER customIP NOTIFY customIPChanged)
    Q_PROPERTY(QString selectedInterfaceId MEMBER selectedInterfaceId NOTIFY selectedInterfaceIdChanged)
    Q_PROPERTY(QVariantList availableInterfaces MEMBER availableInterfaces NOTIFY availableInterfacesChanged)
    Q_PROPERTY(bool passwordConfigured MEMBER passwordConfigured NOTIFY passwordConfiguredChanged)
    Q_PROPERTY(QString password MEMBER password NOTIFY passwordChanged)
    Q_PROPERTY(bool screenRecordingGranted MEMBER screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(bool accessibilityGranted MEMBER accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(QString currentLanguage MEMBER currentLanguage NOTIFY currentLanguageChanged)
    Q_PROPERTY(QString toastMessage MEMBER toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(QString requestedTab MEMBER requestedTab NOTIFY requestedTabChanged)
    Q_PROPERTY(QString status MEMBER status NOTIFY statusChanged)
    Q_PROPERTY(bool isDetectingIP MEMBER isDetectingIP NOTIFY isDetectingIPChanged)
    Q_PROPERTY(double liveFps MEMBER liveFps NOTIFY liveFpsChanged)
    Q_PROPERTY(double totalSentMB MEMBER totalSentMB NOTIFY totalSentMBChanged)
    Q_PROPERTY(bool e2eeActive MEMBER e2eeActive NOTIFY e2eeActiveChanged)

    // The rest of what the pages read and write; `changed` tells the window about a direct change.
    Q_PROPERTY(QString pinnedInterfaceId MEMBER pinnedInterfaceId NOTIFY changed)
    Q_PROPERTY(bool isEditingCustomIP MEMBER isEditingCustomIP NOTIFY changed)
    Q_PROPERTY(QString customIPInput MEMBER customIPInput NOTIFY changed)
    Q_PROPERTY(QString httpsPortString MEMBER httpsPortString NOTIFY changed)
    Q_PROPERTY(bool canApplyPorts MEMBER canApplyPorts NOTIFY changed)
    Q_PROPERTY(QString serviceName MEMBER serviceName NOTIFY changed)
    Q_PROPERTY(bool allowPhysicalFallback MEMBER allowPhysicalFallback NOTIFY changed)
    Q_PROPERTY(bool nestedRemoteSession MEMBER nestedRemoteSession NOTIFY changed)
    Q_PROPERTY(bool preventSleepWhileRunning MEMBER preventSleepWhileRunning NOTIFY changed)
    Q_PROPERTY(bool preventSleepOnAC MEMBER preventSleepOnAC NOTIFY changed)
    Q_PROPERTY(bool preventDisplaySleepWhileRunning MEMBER preventDisplaySleepWhileRunning NOTIFY changed)
    Q_PROPERTY(QString batterySleepPolicy MEMBER batterySleepPolicy NOTIFY changed)
    Q_PROPERTY(int batteryThresholdPercent MEMBER batteryThresholdPercent NOTIFY changed)
    Q_PROPERTY(QVariantMap liveBatteryStatus MEMBER liveBatteryStatus NOTIFY changed)
    Q_PROPERTY(bool isShowingPassword MEMBER isShowingPassword NOTIFY changed)
    Q_PROPERTY(QString tlsKeyAccessStatus MEMBER tlsKeyAccessStatus NOTIFY changed)
    Q_PROPERTY(QString certificateFingerprint MEMBER certificateFingerprint NOTIFY changed)

public:
    // Set by start() and stop(), which leave the other figures as they are, so clients can still
    // be reported while this is false.
    bool running = false;
    int connectedClientsCount = 0;
    // Megabits per second: 0.25 appears in the window as 250 kbps, and 2.34 in the tray as 2.3
    // Mbps.
    double liveBitrateMbps = 0;
    // Loopback by default. The window offers no copy button for it, so a test of copying sets
    // another address first.
    QString selectedIP = QStringLiteral("127.0.0.1");
    int webHttpsPort = 49393;
    QString webAccessURL;
    // Empty by default, which hides the window's buttons for copying and opening the web link even
    // while the server runs.
    QString webAccessHttpsURL;
    bool webAccessEnabled = true;
    bool allowConnectByID = true;
    // Declared CONSTANT and so without a signal: set it before a view reads it, as a later change
    // would go unnoticed.
    bool isRelayConfigured = true;
    bool captureServerCursor = false;
    bool autostartEnabled = false;
    bool isCustomIP = false;
    QString customIP;
    // An id from availableInterfaces. One that is not in the list, such as "tun0", leaves the
    // window's address without a source tag.
    QString selectedInterfaceId;
    // A list of maps with the keys id, displayName, ipAddress and isPrimary. Order matters,
    // because selectInterface() receives a position in it.
    QVariantList availableInterfaces;
    bool passwordConfigured = false;
    QString password;
    bool screenRecordingGranted = false;
    bool accessibilityGranted = false;
    // Written by the menu and the window when the user picks a language, as well as by tests.
    QString currentLanguage = QStringLiteral("en");
    QString toastMessage;
    QString requestedTab;
    // Text for the window's status line. start() and stop() do not touch it, so it stays as it is
    // until a test sets it.
    QString status = QStringLiteral("Stopped");
    bool isDetectingIP = false;
    double liveFps = 0;
    // Megabytes: the window shows 0.5 as 512 KB.
    double totalSentMB = 0;
    // Decides whether the window claims encryption in its sidebar badge and header subtitle. The
    // chip in the strip needs a running server with a client as well.
    bool e2eeActive = false;

    // The properties from here to certificateFingerprint share the signal changed(), so emitting
    // it once refreshes bindings to each of them.
    QString pinnedInterfaceId;
    bool isEditingCustomIP = false;
    QString customIPInput;
    QString httpsPortString;
    bool canApplyPorts = false;
    QString serviceName;
    bool allowPhysicalFallback = true;
    bool nestedRemoteSession = false;
    bool preventSleepWhileRunning = true;
    bool preventSleepOnAC = true;
    bool preventDisplaySleepWhileRunning = false;
    QString batterySleepPolicy = QStringLiteral("threshold");
    int batteryThresholdPercent = 20;
    QVariantMap liveBatteryStatus{{QStringLiteral("isPresent"), false}};
    bool isShowingPassword = false;
    QString tlsKeyAccessStatus;
    QString certificateFingerprint;

    // Operations in call order with the argument after a space, as in "selectInterface 1". The
    // list is not cleared when a controller or window is replaced, so later expectations include
    // the earlier calls.
    QStringList calls;
    QStringList toasts;

    // Checks no precondition, such as a configured password, and signals even if the server was
    // already running.
    Q_INVOKABLE void start() {
        calls << QStringLiteral("start");
        running = true;
        emit runningChanged();
    }
    // Recorded on a stopped server too, which lets a test see the stop that a restart begins with.
    Q_INVOKABLE void stop() {
        calls << QStringLiteral("stop");
        running = false;
        emit runningChanged();
    }
    // Records the reason and leaves connectedClientsCount alone, so a test that wants no clients
    // has to set that itself.
    Q_INVOKABLE void disconnectAllClients(const QString& reason) {
        calls << QStringLiteral("disconnectAllClients ") + reason;
    }
    // Kept apart from calls, so toasts do not disturb the expected order of operations;
    // toastMessage is not set.
    Q_INVOKABLE void showToast(const QString& message) { toasts << message; }
    Q_INVOKABLE void resetToAutoIP() { calls << QStringLiteral("resetToAutoIP"); }
    // Records the index without checking it against the list, and does not move
    // selectedInterfaceId.
    Q_INVOKABLE void selectInterface(int index) { calls << QStringLiteral("selectInterface %1").arg(index); }
    // A silent value of false is recorded as "loud", which is what a press of the window's network
    // button gives.
    Q_INVOKABLE void refreshNetworkInterfaces(bool silent) {
        calls << QStringLiteral("refreshNetworkInterfaces %1").arg(silent ? "silent" : "loud");
    }

signals:
    void runningChanged();
    void connectedClientsCountChanged();
    void liveBitrateMbpsChanged();
    void selectedIPChanged();
    void webHttpsPortChanged();
    void webAccessURLChanged();
    void webAccessHttpsURLChanged();
    void webAccessEnabledChanged();
    void allowConnectByIDChanged();
    void captureServerCursorChanged();
    void autostartEnabledChanged();
    void isCustomIPChanged();
    void customIPChanged();
    void selectedInterfaceIdChanged();
    void availableInterfacesChanged();
    void passwordConfiguredChanged();
    void passwordChanged();
    void screenRecordingGrantedChanged();
    void accessibilityGrantedChanged();
    void currentLanguageChanged();
    void toastMessageChanged();
    void requestedTabChanged();
    void statusChanged();
    void isDetectingIPChanged();
    void liveFpsChanged();
    void totalSentMBChanged();
    void e2eeActiveChanged();
    void changed();
};

} // namespace orvant
