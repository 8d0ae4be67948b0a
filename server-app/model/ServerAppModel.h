#pragma once

#include "edition/AppEditionConfig.h"
#include "platform/system/SettingsStore.h"
#include "server-app/model/HealthReport.h"
#include "server-app/model/ModelHost.h"
#include "server-app/model/ModelScheduler.h"
#include "server-app/model/ModelServers.h"
#include "server-app/model/ModelSettings.h"
#include "server-app/model/RelaySessionRouter.h"
#include "server-app/model/ServerMetadataStore.h"
#include "server-app/model/StartupCredentials.h"
#include "server-app/model/WebLoginChecker.h"
#include "web-bridge/sessions/WebTrafficSnapshot.h"

#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace orvant {

// What the start-up check hands back: the credentials, or the text of why the verifier file failed.
struct StartupCredentialsOutcome {
    std::optional<StartupCredentials> credentials;
    std::string failure;
};

// The host's one application model, on the Qt GUI thread: it restores the settings, drives the servers
// and publishes what the settings window and the tray menu show. Every published value is a property
// whose signal is emitted on every write, also of an equal value; the window re-reads on the signal.
// Writes the window makes through a property run the same change handler as the model's own.
class ServerAppModel : public QObject {
    Q_OBJECT

    Q_PROPERTY(QString status READ status NOTIFY statusChanged)
    // The permanent password being typed or generated; emptied once saved, and a saved one is never read
    // back into it.
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString identityLabel READ identityLabel NOTIFY identityLabelChanged)
    Q_PROPERTY(QString serviceName READ serviceName WRITE setServiceName NOTIFY serviceNameChanged)
    Q_PROPERTY(bool allowPhysicalFallback READ allowPhysicalFallback WRITE setAllowPhysicalFallback NOTIFY
                   allowPhysicalFallbackChanged)
    Q_PROPERTY(bool nestedRemoteSession READ nestedRemoteSession NOTIFY nestedRemoteSessionChanged)
    Q_PROPERTY(bool passwordConfigured READ passwordConfigured NOTIFY passwordConfiguredChanged)
    Q_PROPERTY(bool running READ running NOTIFY runningChanged)
    Q_PROPERTY(QString certificateFingerprint READ certificateFingerprint NOTIFY certificateFingerprintChanged)
    Q_PROPERTY(bool accessibilityGranted READ accessibilityGranted NOTIFY accessibilityGrantedChanged)
    Q_PROPERTY(bool screenRecordingGranted READ screenRecordingGranted NOTIFY screenRecordingGrantedChanged)
    Q_PROPERTY(QString tlsKeyAccessStatus READ tlsKeyAccessStatus NOTIFY tlsKeyAccessStatusChanged)
    Q_PROPERTY(bool captureServerCursor READ captureServerCursor WRITE setCaptureServerCursor NOTIFY
                   captureServerCursorChanged)
    Q_PROPERTY(bool preventSleepWhileRunning READ preventSleepWhileRunning WRITE setPreventSleepWhileRunning
                   NOTIFY preventSleepWhileRunningChanged)
    Q_PROPERTY(bool preventSleepOnAC READ preventSleepOnAC WRITE setPreventSleepOnAC NOTIFY
                   preventSleepOnACChanged)
    Q_PROPERTY(bool preventDisplaySleepWhileRunning READ preventDisplaySleepWhileRunning WRITE
                   setPreventDisplaySleepWhileRunning NOTIFY preventDisplaySleepWhileRunningChanged)
    // "allowSleep", "threshold" or "keepAwake"; another text is refused and changes nothing.
    Q_PROPERTY(QString batterySleepPolicy READ batterySleepPolicy WRITE setBatterySleepPolicy NOTIFY
                   batterySleepPolicyChanged)
    Q_PROPERTY(int batteryThresholdPercent READ batteryThresholdPercent WRITE setBatteryThresholdPercent NOTIFY
                   batteryThresholdPercentChanged)
    // isPresent, isCharging, currentPercent and powerSource ("acPower", "battery", "unknown").
    Q_PROPERTY(QVariantMap liveBatteryStatus READ liveBatteryStatus NOTIFY liveBatteryStatusChanged)
    Q_PROPERTY(bool autostartEnabled READ autostartEnabled NOTIFY autostartEnabledChanged)
    Q_PROPERTY(bool allowConnectByID READ allowConnectByID WRITE setAllowConnectByID NOTIFY
                   allowConnectByIDChanged)
    // False when no relay node is configured for this host: connection by ID cannot work, whatever the switch.
    Q_PROPERTY(bool isRelayConfigured READ isRelayConfigured CONSTANT)
    Q_PROPERTY(bool webAccessEnabled READ webAccessEnabled NOTIFY webAccessEnabledChanged)
    Q_PROPERTY(int webPort READ webPort NOTIFY webPortChanged)
    Q_PROPERTY(int webHttpsPort READ webHttpsPort NOTIFY webHttpsPortChanged)
    Q_PROPERTY(QString httpPortString READ httpPortString WRITE setHttpPortString NOTIFY httpPortStringChanged)
    Q_PROPERTY(
        QString httpsPortString READ httpsPortString WRITE setHttpsPortString NOTIFY httpsPortStringChanged)
    // Server-address candidates, best first: maps of id, displayName, ipAddress and isPrimary.
    Q_PROPERTY(QVariantList availableInterfaces READ availableInterfaces NOTIFY availableInterfacesChanged)
    Q_PROPERTY(bool isDetectingIP READ isDetectingIP NOTIFY isDetectingIPChanged)
    Q_PROPERTY(QString webAccessURL READ webAccessURL NOTIFY webAccessURLChanged)
    Q_PROPERTY(QString webAccessHttpsURL READ webAccessHttpsURL NOTIFY webAccessHttpsURLChanged)
    // The HTTPS port text is a port of 1024 or more other than the one in use.
    Q_PROPERTY(bool canApplyPorts READ canApplyPorts NOTIFY canApplyPortsChanged)
    Q_PROPERTY(int connectedClientsCount READ connectedClientsCount NOTIFY connectedClientsCountChanged)
    Q_PROPERTY(bool e2eeActive READ e2eeActive NOTIFY e2eeActiveChanged)
    Q_PROPERTY(double liveBitrateMbps READ liveBitrateMbps NOTIFY liveBitrateMbpsChanged)
    Q_PROPERTY(double liveFps READ liveFps NOTIFY liveFpsChanged)
    // Megabytes of 1048576 bytes sent since the counters were last reset.
    Q_PROPERTY(double totalSentMB READ totalSentMB NOTIFY totalSentMBChanged)
    // The last 30 bit rates, oldest first.
    Q_PROPERTY(QVariantList trafficHistory READ trafficHistory NOTIFY trafficHistoryChanged)
    Q_PROPERTY(QString selectedInterfaceId READ selectedInterfaceId NOTIFY selectedInterfaceIdChanged)
    // The interface the user chose from the list, as stored; empty while the address is chosen automatically.
    Q_PROPERTY(QString pinnedInterfaceId READ pinnedInterfaceId NOTIFY pinnedInterfaceIdChanged)
    Q_PROPERTY(QString selectedIP READ selectedIP NOTIFY selectedIPChanged)
    Q_PROPERTY(bool isCustomIP READ isCustomIP NOTIFY isCustomIPChanged)
    Q_PROPERTY(QString customIP READ customIP NOTIFY customIPChanged)
    Q_PROPERTY(bool isEditingCustomIP READ isEditingCustomIP WRITE setIsEditingCustomIP NOTIFY
                   isEditingCustomIPChanged)
    Q_PROPERTY(QString customIPInput READ customIPInput WRITE setCustomIPInput NOTIFY customIPInputChanged)
    // A language code ("ru", "en", "de", "es", "fr", "zh"); another text is refused.
    Q_PROPERTY(QString currentLanguage READ currentLanguage WRITE setCurrentLanguage NOTIFY currentLanguageChanged)
    // Empty when no toast is shown.
    Q_PROPERTY(QString toastMessage READ toastMessage NOTIFY toastMessageChanged)
    Q_PROPERTY(bool isShowingPassword READ isShowingPassword WRITE setIsShowingPassword NOTIFY
                   isShowingPasswordChanged)
    // A tab the window is asked to show; the window sets it back to empty.
    Q_PROPERTY(QString requestedTab READ requestedTab WRITE setRequestedTab NOTIFY requestedTabChanged)

public:
    static constexpr std::chrono::milliseconds toastLifetime{3000};
    static constexpr std::chrono::milliseconds permissionPollInterval{5000};
    static constexpr std::size_t trafficHistoryLength = 30;
    static constexpr std::chrono::milliseconds networkDebounce{500};
    static constexpr std::chrono::milliseconds detectionConfirmationDelay{250};
    static constexpr std::chrono::milliseconds networkRestartDelay{350};
    static constexpr std::chrono::seconds longestListenerRetryDelay{15};

    struct Environment {
        system::SettingsStore& settings;
        AppEditionConfig edition;
        ModelScheduler& scheduler;
        ModelHost host;
        // The computer's name for the default service name; empty when the system gives none.
        std::string computerName;
        // The application-support folder: verifier, legacy password file, health reports.
        std::filesystem::path supportFolder;
        WebLoginChecker& loginChecker;
        ModelServers servers;
    };

    explicit ServerAppModel(Environment environment, QObject* parent = nullptr);
    ~ServerAppModel() override;

    QString status() const { return status_; }
    QString password() const { return password_; }
    void setPassword(const QString& password);
    QString identityLabel() const { return identityLabel_; }
    QString serviceName() const { return QString::fromStdString(serviceName_); }
    void setServiceName(const QString& name);
    bool allowPhysicalFallback() const { return allowPhysicalFallback_; }
    void setAllowPhysicalFallback(bool allow);
    bool nestedRemoteSession() const { return nestedRemoteSession_; }
    bool passwordConfigured() const { return passwordConfigured_; }
    bool running() const { return running_; }
    QString certificateFingerprint() const { return certificateFingerprint_; }
    bool accessibilityGranted() const { return accessibilityGranted_; }
    bool screenRecordingGranted() const { return screenRecordingGranted_; }
    QString tlsKeyAccessStatus() const { return tlsKeyAccessStatus_; }

    bool captureServerCursor() const { return captureServerCursor_; }
    void setCaptureServerCursor(bool capture);
    bool preventSleepWhileRunning() const { return preventSleepWhileRunning_; }
    void setPreventSleepWhileRunning(bool prevent);
    bool preventSleepOnAC() const { return preventSleepOnAC_; }
    void setPreventSleepOnAC(bool prevent);
    bool preventDisplaySleepWhileRunning() const { return preventDisplaySleepWhileRunning_; }
    void setPreventDisplaySleepWhileRunning(bool prevent);
    QString batterySleepPolicy() const;
    void setBatterySleepPolicy(const QString& raw);
    int batteryThresholdPercent() const { return batteryThresholdPercent_; }
    void setBatteryThresholdPercent(int percent);
    QVariantMap liveBatteryStatus() const;
    bool autostartEnabled() const { return autostartEnabled_; }
    bool allowConnectByID() const { return allowConnectByID_; }
    bool isRelayConfigured() const { return relayConfigured_; }
    void setAllowConnectByID(bool allow);

    bool webAccessEnabled() const { return webAccessEnabled_; }
    int webPort() const { return webPort_; }
    int webHttpsPort() const { return webHttpsPort_; }
    QString httpPortString() const { return httpPortString_; }
    void setHttpPortString(const QString& text);
    QString httpsPortString() const { return httpsPortString_; }
    void setHttpsPortString(const QString& text);

    bool canApplyPorts() const;
    int connectedClientsCount() const { return connectedClientsCount_; }
    bool e2eeActive() const { return e2eeActive_; }
    double liveBitrateMbps() const { return liveBitrateMbps_; }
    double liveFps() const { return liveFps_; }
    double totalSentMB() const { return totalSentMB_; }
    QVariantList trafficHistory() const;
    // What the web servers' probe answers and pages carry, from any thread.
    ServerProbeMetadataProvider metadataProvider() const { return ServerMetadataStore::providerOf(metadataStore_); }
    // The version shown in the window and sent in probe answers.
    static QString appVersion();

    QVariantList availableInterfaces() const;
    const std::vector<NetworkInterfaceInfo>& interfaces() const { return availableInterfaces_; }
    bool isDetectingIP() const { return isDetectingIP_; }
    QString webAccessURL() const { return webAccessURL_; }
    QString webAccessHttpsURL() const { return webAccessHttpsURL_; }
    QString selectedInterfaceId() const { return QString::fromStdString(selectedInterfaceId_); }
    QString pinnedInterfaceId() const;
    QString selectedIP() const { return QString::fromStdString(selectedIP_); }
    bool isCustomIP() const { return isCustomIP_; }
    QString customIP() const { return QString::fromStdString(customIP_); }
    bool isEditingCustomIP() const { return isEditingCustomIP_; }
    void setIsEditingCustomIP(bool editing);
    QString customIPInput() const { return customIPInput_; }
    void setCustomIPInput(const QString& text);

    QString currentLanguage() const;
    void setCurrentLanguage(const QString& code);
    AppLanguage language() const { return currentLanguage_; }
    void setLanguage(AppLanguage language);
    QString toastMessage() const { return toastMessage_; }
    bool isShowingPassword() const { return isShowingPassword_; }
    void setIsShowingPassword(bool showing);
    QString requestedTab() const { return requestedTab_; }
    void setRequestedTab(const QString& tab);

    // Switches launch at login; the switch shows the state reached, a refusal only a toast.
    Q_INVOKABLE void setAutostartEnabled(bool enabled);
    // Shows `message` for toastLifetime; a newer toast replaces it at once and gets its full time.
    Q_INVOKABLE void showToast(const QString& message);
    // Tells the power manager the sleep settings and reads the battery again.
    void syncPowerPolicy();

    // A new random password into `password`, not saved and not copied.
    Q_INVOKABLE void generateSecurePassword();
    // `password` onto the clipboard, marked secret; nothing when it is empty.
    Q_INVOKABLE void copyPasswordToClipboard();
    // Derives and stores the verifier of `password` in the background and hands it to the login checks;
    // resume tokens issued before stop working.
    Q_INVOKABLE void savePassword();
    // Nothing to ask for on this system: both re-read what the display allows.
    Q_INVOKABLE void requestAccessibility();
    Q_INVOKABLE void requestScreenRecording();
    Q_INVOKABLE void refreshPermissionsAndHealth();

    // The user wants the servers running: starts them unless they run (a verifier and the identity are
    // needed; the status says what is missing).
    Q_INVOKABLE void start();
    // Stops both servers before it returns.
    Q_INVOKABLE void stop();
    // Ends every browser, relay and native session, voids resume tokens and grant links and issues a new
    // temporary password; the servers keep listening.
    Q_INVOKABLE void disconnectAllClients(const QString& reason);
    // Stores the switch and stops or starts the web server beside a running native one.
    Q_INVOKABLE void setWebAccess(bool enabled);

    // Validates and stores the HTTPS port; a running web server moves to it.
    Q_INVOKABLE void applyWebPorts();
    // The browser figures of the last second; ignored unless the server runs and is wanted.
    void applyTrafficSnapshot(const WebTrafficSnapshot& snapshot);

    // Lists the interfaces again and chooses the server address: a typed one, the stored choice, the best
    // candidate, or 127.0.0.1. A real change of address or interface re-registers on the relay and
    // restarts running servers; a refresh that is not silent confirms the address with a toast.
    Q_INVOKABLE void refreshNetworkInterfaces(bool silent);
    // The entry at `index` of availableInterfaces becomes the server address and is remembered.
    Q_INVOKABLE void selectInterface(int index);
    // customIPInput, trimmed, becomes the server address when it is an IP literal or a host name.
    Q_INVOKABLE void applyCustomIP();
    // Forgets the typed address and the chosen interface and detects again.
    Q_INVOKABLE void resetToAutoIP();

    // The web login check (any thread), with its refusal text.
    static WebLoginResult performPasswordCheckDetailed(const std::string& credential);

signals:
    void statusChanged();
    void passwordChanged();
    void identityLabelChanged();
    void serviceNameChanged();
    void allowPhysicalFallbackChanged();
    void nestedRemoteSessionChanged();
    void passwordConfiguredChanged();
    void runningChanged();
    void certificateFingerprintChanged();
    void accessibilityGrantedChanged();
    void screenRecordingGrantedChanged();
    void tlsKeyAccessStatusChanged();
    void captureServerCursorChanged();
    void preventSleepWhileRunningChanged();
    void preventSleepOnACChanged();
    void preventDisplaySleepWhileRunningChanged();
    void batterySleepPolicyChanged();
    void batteryThresholdPercentChanged();
    void liveBatteryStatusChanged();
    void autostartEnabledChanged();
    void allowConnectByIDChanged();
    void webAccessEnabledChanged();
    void webPortChanged();
    void webHttpsPortChanged();
    void httpPortStringChanged();
    void httpsPortStringChanged();
    void canApplyPortsChanged();
    void connectedClientsCountChanged();
    void e2eeActiveChanged();
    void liveBitrateMbpsChanged();
    void liveFpsChanged();
    void totalSentMBChanged();
    void trafficHistoryChanged();
    void availableInterfacesChanged();
    void isDetectingIPChanged();
    void webAccessURLChanged();
    void webAccessHttpsURLChanged();
    void selectedInterfaceIdChanged();
    void pinnedInterfaceIdChanged();
    void selectedIPChanged();
    void isCustomIPChanged();
    void customIPChanged();
    void isEditingCustomIPChanged();
    void customIPInputChanged();
    void currentLanguageChanged();
    void toastMessageChanged();
    void isShowingPasswordChanged();
    void requestedTabChanged();

private:
    // The English text, or the Russian one while the interface is Russian.
    QString localized(const char* english, const char* russian) const;
    void storeLanguage();
    void refreshAutostartState();

    template <class T> void publish(T& member, T value, void (ServerAppModel::*signal)());
    // Runs `work` off the thread, then `done` back on it unless the model is gone by then.
    template <class Result>
    void inBackground(std::function<Result()> work, std::function<void(Result)> done);

    void startStartupCheck();
    void completeStartupCheck(StartupCredentialsOutcome outcome);
    void startPermissionMonitoring();
    void schedulePermissionPoll();
    void readPermissions(std::function<void(DisplayPermissions)> apply);
    void applyPermissions(DisplayPermissions permissions);
    void writeHealthReport();
    void pathChanged();
    QString addressLabel() const;
    void handleNetworkChange(const std::string& newIP, const QString& label);
    void updateWebAccessURLs();
    void refreshMetadataStore();
    void startService();
    void apply(std::uint64_t generation, const ServiceReport& report);
    // Builds and starts the web server; the error's text when it cannot be created.
    std::optional<std::string> startWebServer(const PasswordVerifier& verifier, const TLSIdentity& identity);
    void stopWebServer();
    // The running web server's HTTPS listener failed: it is dropped and the status says why.
    void webListenerFailed(std::uint64_t generation, const std::string& description);
    void resetTelemetry();
    // Reads the permissions again and applies them, then runs `thenRun` (when given).
    void refreshPermissions(std::function<void()> thenRun);
    // The login checks, tokens and host key every browser session gets.
    WebSessionProviders loginProviders();
    // Relayed sessions: the bridge on the relay client, served by the web server or sessions of their own.
    void setupRelayBridge();
    void serveRelayedSessionsOnOwn();

    system::SettingsStore& settings_;
    AppEditionConfig edition_;
    ModelScheduler& scheduler_;
    ModelHost host_;
    ModelSettingsKeys keys_;

    std::filesystem::path supportFolder_;
    WebLoginChecker& loginChecker_;
    std::shared_ptr<HealthReportWriter> healthWriter_;

    QString status_ = QStringLiteral("Stopped");
    QString password_;
    QString identityLabel_ = QStringLiteral("Orvant Server Unattended");
    std::string serviceName_;
    bool allowPhysicalFallback_ = true;
    bool nestedRemoteSession_ = false;
    bool passwordConfigured_ = false;
    bool running_ = false;
    QString certificateFingerprint_;
    bool accessibilityGranted_ = false;
    bool screenRecordingGranted_ = false;
    QString tlsKeyAccessStatus_ = QStringLiteral("Checking…");
    bool captureServerCursor_ = false;
    bool preventSleepWhileRunning_ = true;
    bool preventSleepOnAC_ = true;
    bool preventDisplaySleepWhileRunning_ = false;
    BatterySleepPolicy batterySleepPolicy_ = BatterySleepPolicy::keepAwakeAboveThreshold;
    int batteryThresholdPercent_ = 20;
    BatteryStatus liveBatteryStatus_;
    bool autostartEnabled_ = false;
    bool allowConnectByID_ = true;
    bool relayConfigured_ = true;
    bool webAccessEnabled_ = true;
    int webPort_ = 0;
    int webHttpsPort_ = 0;
    QString httpPortString_;
    QString httpsPortString_;
    int connectedClientsCount_ = 0;
    bool e2eeActive_ = false;
    double liveBitrateMbps_ = 0;
    double liveFps_ = 0;
    double totalSentMB_ = 0;
    std::vector<double> trafficHistory_ = std::vector<double>(trafficHistoryLength, 0.0);
    std::vector<NetworkInterfaceInfo> availableInterfaces_;
    bool isDetectingIP_ = false;
    QString webAccessURL_;
    QString webAccessHttpsURL_;
    std::string lastObservedIP_;
    std::string lastObservedInterfaceId_;
    std::string selectedInterfaceId_;
    std::string selectedIP_ = "127.0.0.1";
    bool isCustomIP_ = false;
    std::string customIP_;
    bool isEditingCustomIP_ = false;
    QString customIPInput_;
    AppLanguage currentLanguage_ = AppLanguage::english;
    QString toastMessage_;
    bool isShowingPassword_ = false;
    QString requestedTab_;

    ModelServers servers_;
    std::unique_ptr<NativeServiceHandle> service_;
    std::unique_ptr<WebServerHandle> webServer_;
    // Read by the relay client's threads.
    std::shared_ptr<std::atomic<bool>> connectByIDAllowed_ = std::make_shared<std::atomic<bool>>(false);
    std::shared_ptr<RelaySessionRouter> relayRouter_;
    std::shared_ptr<RelayBridge> relayBridge_;
    // Numbers the native services made; reports of any but the newest are ignored.
    std::uint64_t serviceGeneration_ = 0;
    // Numbers the web servers made; a failure reported by any but the running one is ignored.
    std::uint64_t webGeneration_ = 0;
    std::chrono::seconds listenerRetryDelay_{1};
    std::unique_ptr<ModelScheduler::Pending> listenerRetry_;
    std::unique_ptr<ModelScheduler::Pending> networkRestart_;
    std::shared_ptr<ServerMetadataStore> metadataStore_ = std::make_shared<ServerMetadataStore>();
    std::string serverUUID_;
    bool desiredRunning_ = false;
    // The start-up check found or made the TLS identity.
    bool identityAvailable_ = false;
    // Why the stored TLS identity or host key cannot be used (the start-up check logged it); while set, the
    // servers stay stopped and the status says it.
    QString identityFailure_;
    std::optional<PasswordVerifier> cachedVerifier_;
    std::optional<std::string> lastWrittenHealthStatus_;
    std::uint64_t healthSerial_ = 0;

    // Lives as long as the model: background work checks it before it touches the model.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    std::unique_ptr<ModelScheduler::Pending> toastClear_;
    std::unique_ptr<ModelScheduler::Pending> permissionPoll_;
    std::unique_ptr<ModelScheduler::Pending> networkDebounce_;
    std::unique_ptr<ModelScheduler::Pending> detectionConfirmation_;
    std::unique_ptr<ModelHost::Observation> pathMonitor_;
    std::unique_ptr<ModelHost::Observation> autostartObservation_;
};

} // namespace orvant
