/*
 * Holds the state the server window shows and runs the native server, the web server and the
 * relayed sessions from it. Members change through publish(), which stores the value and then
 * emits its signal; health reports hang on those signals. Slow work goes through inBackground()
 * and returns by way of the scheduler, where alive_ tells whether the model still exists.
 * desiredRunning_ is what the user wants and running_ what is the case, and startService(),
 * apply() and the restart timers bring the two together. Generation numbers drop reports of
 * servers already replaced, and a timer kept in a member is cancelled by resetting or replacing
 * it.
 */
#include "server-app/model/ServerAppModel.h"

#include "platform/log/Logger.h"
#include "platform/system/OwnerOnlyFile.h"
#include "security/SecureRandom.h"
#include "security/WhiteSpace.h"
#include "server-app/model/WebPorts.h"
#include "server-core/power/PowerSourceType.h"

#include <algorithm>
#include <unistd.h>

namespace orvant {

namespace {

const Logger& logger() {
    static constexpr Logger instance("local.orvant.server", "ServerAppModel");
    return instance;
}

// The size is passed along because a string_view need not be terminated.
QString fromView(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

// The initialisers read edition_ and supportFolder_ rather than the environment's fields, which
// have been moved from by then; those two must therefore be declared ahead of the members built
// from them. The restored values are assigned directly and not published.
ServerAppModel::ServerAppModel(Environment environment, QObject* parent)
    : QObject(parent)
    , settings_(environment.settings)
    , edition_(std::move(environment.edition))
    , scheduler_(environment.scheduler)
    , host_(std::move(environment.host))
    , keys_(edition_.edition())
    , supportFolder_(std::move(environment.supportFolder))
    , loginChecker_(environment.loginChecker)
    , healthWriter_(std::make_shared<HealthReportWriter>(supportFolder_, edition_.edition()))
    , servers_(std::move(environment.servers))
    , serverUUID_(loadOrCreateServerUUID(supportFolder_, rawValue(edition_.edition()))) {
    // The report follows what the window shows, so it never says "Stopped" while the servers listen.
    connect(this, &ServerAppModel::statusChanged, this, &ServerAppModel::writeHealthReport);
    connect(this, &ServerAppModel::runningChanged, this, &ServerAppModel::writeHealthReport);
    auto restored = restoreSettings(settings_, edition_, environment.computerName);
    serviceName_ = restored.serviceName;
    captureServerCursor_ = restored.captureServerCursor;
    preventSleepWhileRunning_ = restored.preventSleepWhileRunning;
    preventSleepOnAC_ = restored.preventSleepOnAC;
    preventDisplaySleepWhileRunning_ = restored.preventDisplaySleepWhileRunning;
    batterySleepPolicy_ = restored.batterySleepPolicy;
    batteryThresholdPercent_ = restored.batteryThresholdPercent;
    liveBatteryStatus_ = host_.queryBatteryStatus();
    autostartEnabled_ = host_.isAutostartEnabled();
    allowConnectByID_ = restored.allowConnectByID;
    relayConfigured_ = host_.isRelayConfigured();
    webAccessEnabled_ = restored.webAccessEnabled;
    webPort_ = restored.webPort;
    webHttpsPort_ = restored.webHttpsPort;
    // Done again by refreshNetworkInterfaces() below, once the interfaces have been listed.
    refreshMetadataStore();
    httpPortString_ = QString::number(webPort_);
    httpsPortString_ = QString::number(webHttpsPort_);
    isCustomIP_ = restored.isCustomIP;
    customIP_ = restored.customIP;
    currentLanguage_ = restored.language;

    // Written back at once, so the settings name the language in use even when none was stored.
    storeLanguage();
    host_.regenerateTemporaryPassword(false);
    syncPowerPolicy();

    if (restored.selectedInterfaceId) {
        selectedInterfaceId_ = *restored.selectedInterfaceId;
    }
    customIPInput_ = QString::fromStdString(customIP_);
    // Only an address that could have been typed in is taken as the server address.
    if (!isAcceptableServerAddress(customIP_)) {
        // An empty stored address fails the test as well, so custom mode does not start without an
        // address. The stored flag is left as it is.
        isCustomIP_ = false;
    }
    if (isCustomIP_ && !customIP_.empty()) {
        selectedIP_ = customIP_;
    }
    if (host_.isRemoteSession()) {
        // Has to come before setupRelayBridge(), which hands the fallback flag to the relay
        // sessions it makes.
        nestedRemoteSession_ = true;
        allowPhysicalFallback_ = true;
    }
    // The bridge asks this flag for permission, so it is set before the bridge exists. Hosting is
    // switched on after the bridge and its sessions are in place to take what arrives.
    connectByIDAllowed_->store(allowConnectByID_);
    setupRelayBridge();
    host_.setRelayHosting(allowConnectByID_);
    // Silent, so starting the program shows no toast about the detected address.
    refreshNetworkInterfaces(true);
    refreshPermissionsAndHealth();
    // No trust prompt exists here (input injection needs only the display's XTEST), so the first start
    // only records that the question was settled.
    if (!settings_.value<bool>(ModelSettingsKeys::hasPromptedInitialAccessibility).value_or(false)) {
        settings_.set(ModelSettingsKeys::hasPromptedInitialAccessibility, true);
    }
    // The monitor's callback touches the scheduler alone, not the model, because it may come from
    // another thread while the model is going. alive_ is tested inside the posted work, on the
    // model's thread, where the model cannot go between the test and the call. The callbacks of
    // the servers and the router below follow the same pattern.
    std::weak_ptr<int> alive = alive_;
    ModelScheduler& scheduler = scheduler_;
    pathMonitor_ = host_.startPathMonitor([this, alive, &scheduler] {
        scheduler.post([this, alive] {
            if (alive.lock()) {
                pathChanged();
            }
        });
    });
    autostartObservation_ = host_.observeAutostart([this] {
        refreshAutostartState();
    });
    // Both of these read in the background, so the constructor returns before the rights or the
    // credentials are known. With a stored password, completeStartupCheck() goes on to start the
    // servers.
    startPermissionMonitoring();
    startStartupCheck();
}

ServerAppModel::~ServerAppModel() {
    // The monitor's callbacks stop before the members they reach go.
    pathMonitor_.reset();
    // The bridge goes before the router it hands channels to; stop() then ends the router's own
    // sessions, replaced ones still in use included.
    relayBridge_.reset();
    relayRouter_->stop();
    // Quitting does not stop the servers first; their reports find the model gone.
    alive_.reset();
}

// Runs `work` off the model's thread and `done` on it with the result, or not at all when the
// model has gone by then. `work` must not touch the model, so callers copy what it needs. An
// exception from it is not caught here; work that can fail carries the error inside Result, as
// SavedVerifier does.
template <class Result>
void ServerAppModel::inBackground(std::function<Result()> work, std::function<void(Result)> done) {
    std::weak_ptr<int> alive = alive_;
    ModelScheduler& scheduler = scheduler_;
    host_.runInBackground([work = std::move(work), done = std::move(done), alive, &scheduler] {
        // Posted work is held in a copyable function, so the result travels in a shared_ptr and is
        // moved out at the end instead of being copied with it.
        auto result = std::make_shared<Result>(work());
        scheduler.post([done, alive, result] {
            if (alive.lock()) {
                done(std::move(*result));
            }
        });
    });
}

// The value is stored before the signal, so a slot that reads the property sees the new one. The
// signal goes out even when nothing changed, so slots must bear repeats. Slots on this thread run
// before publish() returns: publishing status_ or running_ goes through writeHealthReport() right
// there, with the other members as they stand at that moment.
template <class T> void ServerAppModel::publish(T& member, T value, void (ServerAppModel::*signal)()) {
    member = std::move(value);
    emit(this->*signal)();
}

// Two texts serve six languages: any language other than Russian gets the English one.
QString ServerAppModel::localized(const char* english, const char* russian) const {
    return QString::fromUtf8(currentLanguage_ == AppLanguage::russian ? russian : english);
}

// A service that is already running keeps the name it was made with; the next one takes the new
// name from its request.
void ServerAppModel::setServiceName(const QString& name) {
    publish(serviceName_, name.toStdString(), &ServerAppModel::serviceNameChanged);
    settings_.set(keys_.serviceName, serviceName_);
}

// Not stored, so it holds for this run. It reaches servers and relay sessions made after the
// change.
void ServerAppModel::setAllowPhysicalFallback(bool allow) {
    publish(allowPhysicalFallback_, allow, &ServerAppModel::allowPhysicalFallbackChanged);
}

void ServerAppModel::setCaptureServerCursor(bool capture) {
    publish(captureServerCursor_, capture, &ServerAppModel::captureServerCursorChanged);
    settings_.set(ModelSettingsKeys::captureServerCursor, capture);
    // A web server made later gets the value in startWebServer().
    if (webServer_) {
        webServer_->setServerCursor(capture);
    }
}

void ServerAppModel::setPreventSleepWhileRunning(bool prevent) {
    publish(preventSleepWhileRunning_, prevent, &ServerAppModel::preventSleepWhileRunningChanged);
    settings_.set(ModelSettingsKeys::preventSleepWhileRunning, prevent);
    syncPowerPolicy();
}

void ServerAppModel::setPreventSleepOnAC(bool prevent) {
    publish(preventSleepOnAC_, prevent, &ServerAppModel::preventSleepOnACChanged);
    settings_.set(ModelSettingsKeys::preventSleepOnAC, prevent);
    syncPowerPolicy();
}

void ServerAppModel::setPreventDisplaySleepWhileRunning(bool prevent) {
    publish(preventDisplaySleepWhileRunning_, prevent, &ServerAppModel::preventDisplaySleepWhileRunningChanged);
    settings_.set(ModelSettingsKeys::preventDisplaySleep, prevent);
    syncPowerPolicy();
}

QString ServerAppModel::batterySleepPolicy() const {
    return fromView(rawValue(batterySleepPolicy_));
}

void ServerAppModel::setBatterySleepPolicy(const QString& raw) {
    // An unknown value leaves both the policy and the setting untouched.
    auto policy = batterySleepPolicyFromRawValue(raw.toStdString());
    if (!policy) {
        return;
    }
    publish(batterySleepPolicy_, *policy, &ServerAppModel::batterySleepPolicyChanged);
    settings_.set(ModelSettingsKeys::batteryPolicy, std::string(rawValue(*policy)));
    syncPowerPolicy();
}

void ServerAppModel::setBatteryThresholdPercent(int percent) {
    publish(batteryThresholdPercent_, percent, &ServerAppModel::batteryThresholdPercentChanged);
    settings_.set(ModelSettingsKeys::batteryThresholdPercent, static_cast<std::int64_t>(percent));
    syncPowerPolicy();
}

QVariantMap ServerAppModel::liveBatteryStatus() const {
    return QVariantMap{
        {QStringLiteral("isPresent"), liveBatteryStatus_.isPresent},
        {QStringLiteral("isCharging"), liveBatteryStatus_.isCharging},
        {QStringLiteral("currentPercent"), liveBatteryStatus_.currentPercent},
        {QStringLiteral("powerSource"), fromView(rawValue(liveBatteryStatus_.powerSource))},
    };
}

void ServerAppModel::setAllowConnectByID(bool allow) {
    publish(allowConnectByID_, allow, &ServerAppModel::allowConnectByIDChanged);
    settings_.set(keys_.allowConnectByID, allow);
    // The flag turns before the relayed sessions are ended, so the bridge already refuses new ones
    // when the old ones go.
    connectByIDAllowed_->store(allow);
    host_.setRelayHosting(allow);
    if (allow) {
        showToast(localized("Connection by ID: Enabled 🟢", "Подключение по ID: Включено 🟢"));
    } else {
        servers_.terminateRelaySessions("server_disconnect_all");
        showToast(localized("Connection by ID: Disabled ⚪️", "Подключение по ID: Отключено ⚪️"));
    }
}

void ServerAppModel::setHttpPortString(const QString& text) {
    publish(httpPortString_, text, &ServerAppModel::httpPortStringChanged);
}

void ServerAppModel::setHttpsPortString(const QString& text) {
    publish(httpsPortString_, text, &ServerAppModel::httpsPortStringChanged);
    // canApplyPorts() is computed from this text, so its answer may change with each edit.
    emit canApplyPortsChanged();
}

void ServerAppModel::setIsEditingCustomIP(bool editing) {
    publish(isEditingCustomIP_, editing, &ServerAppModel::isEditingCustomIPChanged);
}

void ServerAppModel::setCustomIPInput(const QString& text) {
    publish(customIPInput_, text, &ServerAppModel::customIPInputChanged);
}

QString ServerAppModel::currentLanguage() const {
    return fromView(rawValue(currentLanguage_));
}

void ServerAppModel::setCurrentLanguage(const QString& code) {
    // An unknown code keeps the current language.
    if (auto language = appLanguageFromRawValue(code.toStdString())) {
        setLanguage(*language);
    }
}

void ServerAppModel::setLanguage(AppLanguage language) {
    publish(currentLanguage_, language, &ServerAppModel::currentLanguageChanged);
    storeLanguage();
}

void ServerAppModel::storeLanguage() {
    settings_.set(keys_.language, std::string(rawValue(currentLanguage_)));
}

void ServerAppModel::setIsShowingPassword(bool showing) {
    publish(isShowingPassword_, showing, &ServerAppModel::isShowingPasswordChanged);
}

void ServerAppModel::setRequestedTab(const QString& tab) {
    publish(requestedTab_, tab, &ServerAppModel::requestedTabChanged);
}

// Called after each change to a power setting. preventSleepWhileRunning_ is the main switch: while
// it is off, the policy prevents nothing on mains power and allows sleep on battery, even with
// preventSleepOnAC_ on. The other choices stay in their members and settings, so turning the
// switch on again brings them back.
void ServerAppModel::syncPowerPolicy() {
    publish(liveBatteryStatus_, host_.queryBatteryStatus(), &ServerAppModel::liveBatteryStatusChanged);
    PowerPolicy policy;
    policy.preventOnAC = preventSleepWhileRunning_ && preventSleepOnAC_;
    policy.preventDisplaySleep = preventSleepWhileRunning_ && preventDisplaySleepWhileRunning_;
    policy.batteryPolicy = preventSleepWhileRunning_ ? batterySleepPolicy_ : BatterySleepPolicy::allowSleep;
    // Passed on as stored; the power manager holds it to 5...100.
    policy.batteryThresholdPercent = batteryThresholdPercent_;
    host_.updatePowerPolicy(policy);
}

// On failure the shown state stays as it was and the toast gives the reason. On success the state
// is read back from the host rather than assumed, and the toast tells what was read: a request to
// enable that the host still reports as off says Disabled.
void ServerAppModel::setAutostartEnabled(bool enabled) {
    try {
        host_.setAutostartEnabled(enabled);
    } catch (const std::exception& error) {
        showToast(localized("Autostart error: ", "Ошибка настройки автозапуска: ") + QString::fromUtf8(error.what()));
        return;
    }
    refreshAutostartState();
    if (webServer_) {
        webServer_->notifyAutostartChanged();
    }
    if (autostartEnabled_) {
        showToast(localized("Server autostart: Enabled", "Автозапуск сервера: Включен"));
    } else {
        showToast(localized("Server autostart: Disabled", "Автозапуск сервера: Отключен"));
    }
}

void ServerAppModel::refreshAutostartState() {
    publish(autostartEnabled_, host_.isAutostartEnabled(), &ServerAppModel::autostartEnabledChanged);
}

void ServerAppModel::showToast(const QString& message) {
    publish(toastMessage_, message, &ServerAppModel::toastMessageChanged);
    // One clear is pending at a time: a newer toast cancels the older one's, so it gets its full time.
    toastClear_ = scheduler_.after(toastLifetime, [this] {
        publish(toastMessage_, QString(), &ServerAppModel::toastMessageChanged);
    });
}

} // namespace orvant

namespace orvant {

void ServerAppModel::setPassword(const QString& password) {
    publish(password_, password, &ServerAppModel::passwordChanged);
}

// Only fills the field. The password takes effect once savePassword() has stored its verifier.
void ServerAppModel::generateSecurePassword() {
    publish(password_, QString::fromStdString(PermanentPasswordRules::generate()), &ServerAppModel::passwordChanged);
    showToast(localized("Secure password generated", "Сгенерирован надежный пароль"));
}

void ServerAppModel::copyPasswordToClipboard() {
    if (password_.isEmpty()) {
        return;
    }
    host_.copySecretToClipboard(password_.toStdString());
    showToast(localized("Password copied to clipboard!", "Пароль скопирован в буфер обмена!"));
}

namespace {

// Carries the outcome from the background to the model's thread: a verifier on success, otherwise
// the text of the error.
struct SavedVerifier {
    std::optional<PasswordVerifier> verifier;
    std::string error;
};

} // namespace

// Derives the verifier in the background, since the many iterations take time, and takes it into
// use on the model's thread when it has been written to its file. A password that is too short is
// refused before any of this.
void ServerAppModel::savePassword() {
    auto password = password_.toStdString();
    if (!PermanentPasswordRules::isLongEnough(password)) {
        showToast(localized("Password must contain at least 8 characters", "Пароль должен содержать минимум 8 символов"));
        return;
    }
    publish(status_, localized("Deriving password verifier…", "Сохранение пароля…"), &ServerAppModel::statusChanged);
    auto folder = supportFolder_;
    // Uses copies and no member, as it runs off the model's thread. It is mutable so that it can
    // blank its own copy of the password once the verifier is derived.
    std::function<SavedVerifier()> work = [password = std::move(password), folder]() mutable {
        try {
            auto verifier = PasswordVerifier::create(password, PasswordVerifier::defaultIterations);
            std::fill(password.begin(), password.end(), '\0');
            // The folder has to exist before the file can be written into it.
            system::makeOwnerOnlyDirectory(folder);
            FilePasswordVerifierStore(folder / PermanentPasswordRules::verifierFileName).save(verifier);
            return SavedVerifier{verifier, {}};
        } catch (const std::exception& error) {
            return SavedVerifier{std::nullopt, error.what()};
        }
    };
    std::function<void(SavedVerifier)> done = [this](SavedVerifier saved) {
        if (!saved.verifier) {
            // The verifier in use stays.
            publish(status_, QString::fromStdString(saved.error), &ServerAppModel::statusChanged);
            return;
        }
        // Cached before the start() further down, because startService() takes its verifier from
        // here.
        cachedVerifier_ = saved.verifier;
        // Only the verifier is kept: the typed text goes once it is saved.
        password_.fill(QChar(0));
        publish(password_, QString(), &ServerAppModel::passwordChanged);
        publish(passwordConfigured_, true, &ServerAppModel::passwordConfiguredChanged);
        // The login checker decides browser logins, relayed ones included; the web server and the
        // native service hold verifiers of their own. Each is told, so running servers take the
        // new password without a restart.
        loginChecker_.updateVerifier(saved.verifier);
        if (webServer_) {
            webServer_->updateVerifier(*saved.verifier);
        }
        if (service_) {
            service_->updatePasswordVerifier(*saved.verifier);
        }
        // Browsers that logged in with the old password must log in again.
        host_.revokeSessionResumeTokens();
        // A first password starts the servers by itself when both display rights are there. While
        // one is missing, the permission checks start them once it is granted, now that
        // passwordConfigured_ is set.
        if (!running_ && accessibilityGranted_ && screenRecordingGranted_) {
            start();
        }
        publish(status_, QStringLiteral("Password verifier saved in owner-only file"), &ServerAppModel::statusChanged);
        showToast(localized("Password saved and activated!", "Пароль успешно сохранён и активен!"));
    };
    inBackground(std::move(work), std::move(done));
}

// The label, the folder and the two host functions are copied so the work needs nothing of the
// model. It runs in the background because finding the TLS identity may mean making a key.
void ServerAppModel::startStartupCheck() {
    auto folder = supportFolder_;
    auto label = identityLabel_.toStdString();
    auto ensureIdentity = host_.ensureTLSIdentity;
    auto ensureHostKey = host_.ensureHostIdentityKey;
    std::function<StartupCredentialsOutcome()> work = [folder, label, ensureIdentity, ensureHostKey] {
        try {
            return StartupCredentialsOutcome{loadStartupCredentials(
                                                 folder, [&] { return ensureIdentity(label); }, ensureHostKey),
                                             {}};
        } catch (const std::exception& error) {
            return StartupCredentialsOutcome{std::nullopt, error.what()};
        }
    };
    std::function<void(StartupCredentialsOutcome)> done = [this](StartupCredentialsOutcome outcome) {
        completeStartupCheck(std::move(outcome));
    };
    inBackground(std::move(work), std::move(done));
}

// Has three outcomes. Without credentials the failure becomes the status and nothing else changes.
// With an identity failure the password is still taken into use, but start() gets no further than
// the identityFailure_ test in startService(). Otherwise a stored password starts the servers, and
// without one they wait for savePassword().
void ServerAppModel::completeStartupCheck(StartupCredentialsOutcome outcome) {
    if (!outcome.credentials) {
        publish(status_, QString::fromStdString(outcome.failure), &ServerAppModel::statusChanged);
        writeHealthReport();
        return;
    }
    identityAvailable_ = !outcome.credentials->identityFailure;
    if (outcome.credentials->identityFailure) {
        // Kept for every later start: the servers never run with an identity other than the stored one.
        identityFailure_ = QString::fromStdString(*outcome.credentials->identityFailure);
        publish(status_, identityFailure_, &ServerAppModel::statusChanged);
    }
    cachedVerifier_ = outcome.credentials->verifier;
    publish(passwordConfigured_, cachedVerifier_.has_value(), &ServerAppModel::passwordConfiguredChanged);
    publish(tlsKeyAccessStatus_, QString::fromStdString(outcome.credentials->tlsKeyAccessStatus),
            &ServerAppModel::tlsKeyAccessStatusChanged);
    loginChecker_.updateVerifier(cachedVerifier_);
    // identityAvailable_ is settled now, which decides whether the metadata names the HTTPS port.
    refreshMetadataStore();
    if (cachedVerifier_) {
        // Does not wait for the display rights; those are read separately.
        start();
    }
    // tlsKeyAccessStatus_ has no connection to the report as status_ and running_ have, so the
    // report is written explicitly.
    writeHealthReport();
}

WebLoginResult ServerAppModel::performPasswordCheckDetailed(const std::string& credential) {
    return WebLoginChecker::shared().check(credential);
}

void ServerAppModel::readPermissions(std::function<void(DisplayPermissions)> apply) {
    // The function object is copied out of host_, so the background call needs no model.
    inBackground(std::function<DisplayPermissions()>(host_.readPermissions), std::move(apply));
}

void ServerAppModel::applyPermissions(DisplayPermissions permissions) {
    publish(accessibilityGranted_, permissions.accessibility, &ServerAppModel::accessibilityGrantedChanged);
    publish(screenRecordingGranted_, permissions.screenRecording, &ServerAppModel::screenRecordingGrantedChanged);
}

// X has no prompt that grants these: the request reads them again and, when one is still missing, says
// what the owner has to change.
void ServerAppModel::requestAccessibility() {
    refreshPermissions([this] {
        if (!accessibilityGranted_) {
            showToast(localized("Input control needs the X server's XTEST extension: start the X server with it "
                                "(Xorg loads it by default; for Xvfb add \"+extension XTEST\"), then press Request again.",
                                "Для управления нужен модуль XTEST X-сервера: запустите X-сервер с ним (Xorg "
                                "загружает его сам; для Xvfb добавьте \"+extension XTEST\"), затем снова нажмите «Запросить»."));
        }
    });
}

void ServerAppModel::requestScreenRecording() {
    refreshPermissions([this] {
        if (!screenRecordingGranted_) {
            showToast(localized("The X server refuses to let this user read the screen: run the host inside the "
                                "desktop session of the user who is logged in, or allow this user on the display "
                                "(xhost +SI:localuser:$USER), then press Request again.",
                                "X-сервер не даёт этому пользователю читать экран: запустите сервер в сеансе "
                                "вошедшего пользователя или разрешите этого пользователя на дисплее "
                                "(xhost +SI:localuser:$USER), затем снова нажмите «Запросить»."));
        }
    });
}

void ServerAppModel::refreshPermissionsAndHealth() {
    refreshPermissions({});
}

// Reads the rights again, shows them and runs `thenRun` with the new values in place. The servers
// start only on the step from a missing right to both: if screen recording turns from off to on
// while input control was on, hadBoth is false and start() follows. If both were there already,
// servers the user has stopped stay stopped.
void ServerAppModel::refreshPermissions(std::function<void()> thenRun) {
    readPermissions([this, thenRun = std::move(thenRun)](DisplayPermissions permissions) {
        bool hadBoth = accessibilityGranted_ && screenRecordingGranted_;
        applyPermissions(permissions);
        if (thenRun) {
            thenRun();
        }
        if (permissions.accessibility && permissions.screenRecording && !hadBoth && !running_ &&
            passwordConfigured_) {
            start();
        }
        writeHealthReport();
    });
}

// The first reading after launch. It starts no server, and polling begins only while a right is
// missing.
void ServerAppModel::startPermissionMonitoring() {
    readPermissions([this](DisplayPermissions permissions) {
        applyPermissions(permissions);
        writeHealthReport();
        if (!permissions.accessibility || !permissions.screenRecording) {
            schedulePermissionPoll();
        }
    });
}

void ServerAppModel::schedulePermissionPoll() {
    // A single shot that is armed again after its reading has come back, so a slow reading cannot
    // overlap the next one.
    permissionPoll_ = scheduler_.after(permissionPollInterval, [this] {
        readPermissions([this](DisplayPermissions permissions) {
            // Both comparisons need the old values, so they come before applyPermissions()
            // overwrites them.
            bool hadBoth = accessibilityGranted_ && screenRecordingGranted_;
            bool changed = permissions.accessibility != accessibilityGranted_ ||
                permissions.screenRecording != screenRecordingGranted_;
            applyPermissions(permissions);
            if (changed) {
                writeHealthReport();
            }
            // The poll ends at the first tick that sees both rights newly granted.
            if (permissions.accessibility && permissions.screenRecording && !hadBoth) {
                if (!running_ && passwordConfigured_) {
                    start();
                }
                // This runs in the posted result and not in the timer's own callback, so the fired
                // timer is not destroyed from within itself.
                permissionPoll_.reset();
                return;
            }
            schedulePermissionPoll();
        });
    });
}

// Called on many occasions and writes only when the state differs from the last report.
void ServerAppModel::writeHealthReport() {
    ServerHealthSnapshot snapshot;
    snapshot.running = running_;
    snapshot.status = status_.toStdString();
    snapshot.accessibilityGranted = accessibilityGranted_;
    snapshot.screenRecordingGranted = screenRecordingGranted_;
    snapshot.nestedRemoteSession = nestedRemoteSession_;
    snapshot.physicalFallbackAllowed = allowPhysicalFallback_;
    snapshot.certificateFingerprint = certificateFingerprint_.toStdString();
    snapshot.tlsKeyAccessStatus = tlsKeyAccessStatus_.toStdString();
    // Taken before the time and the process number are filled in, so a later time alone does not
    // make a new report.
    auto key = snapshot.changeKey();
    if (lastWrittenHealthStatus_ == key) {
        return;
    }
    lastWrittenHealthStatus_ = key;
    snapshot.generatedAt = healthReportTime();
    snapshot.processIdentifier = static_cast<std::int32_t>(::getpid());
    // Background writes may run out of order; the serial lets the writer tell an older report from
    // a newer one. The JSON is made here and the writer is shared, so the write needs nothing of
    // the model and can finish after it is gone.
    auto serial = ++healthSerial_;
    auto json = snapshot.encodeJSON();
    host_.runInBackground([writer = healthWriter_, serial, json] {
        writer->write(serial, json);
    });
}

} // namespace orvant

namespace orvant {

namespace {

constexpr std::string_view loopbackAddress = "127.0.0.1";

std::string trimmed(const std::string& text) {
    return std::string(trimmingWhiteSpace(text));
}

// Spanish uses the same word as English. The switch has no default, so compilers that check enum
// switches point out a language added later.
QString manualAddressWord(AppLanguage language) {
    switch (language) {
    case AppLanguage::russian:
        return QStringLiteral("Вручную");
    case AppLanguage::german:
        return QStringLiteral("Manuell");
    case AppLanguage::french:
        return QStringLiteral("Manuel");
    case AppLanguage::chinese:
        return QStringLiteral("手动输入");
    case AppLanguage::english:
    case AppLanguage::spanish:
        break;
    }
    return QStringLiteral("Manual");
}

} // namespace

QVariantList ServerAppModel::availableInterfaces() const {
    QVariantList list;
    for (const auto& entry : availableInterfaces_) {
        list.push_back(QVariantMap{
            {QStringLiteral("id"), QString::fromStdString(entry.id)},
            {QStringLiteral("displayName"), QString::fromStdString(entry.displayName)},
            {QStringLiteral("ipAddress"), QString::fromStdString(entry.ipAddress)},
            {QStringLiteral("isPrimary"), entry.isPrimary},
        });
    }
    return list;
}

// Lists the interfaces anew and chooses the server address: the custom address first, then the
// interface the user picked, then the primary one, then the first in the list, and loopback when
// the list is empty. The links and metadata follow in each case. When the address or interface
// differs from the last one seen, the services are moved to it by handleNetworkChange(); `silent`
// only leaves out the confirmation toast.
void ServerAppModel::refreshNetworkInterfaces(bool silent) {
    // Kept for the log line, since selectedIP_ is overwritten below.
    auto previousIP = selectedIP_;
    publish(isDetectingIP_, true, &ServerAppModel::isDetectingIPChanged);
    publish(availableInterfaces_, host_.detectNetworkInterfaces(), &ServerAppModel::availableInterfacesChanged);

    auto custom = trimmed(customIP_);
    // Read from the settings and not from selectedInterfaceId_, which also holds an interface
    // chosen automatically. The setting is the user's own pick, so after an automatic choice the
    // next refresh is free to choose another.
    auto storedId = settings_.value<std::string>(ModelSettingsKeys::selectedInterfaceId).value_or("");
    // An interface with two addresses is found by its first entry in the list.
    auto stored = std::find_if(availableInterfaces_.begin(), availableInterfaces_.end(),
                               [&](const NetworkInterfaceInfo& entry) {
                                   return !storedId.empty() && entry.id == storedId;
                               });
    auto primary = std::find_if(availableInterfaces_.begin(), availableInterfaces_.end(),
                                [](const NetworkInterfaceInfo& entry) {
                                    return entry.isPrimary;
                                });
    // Points into availableInterfaces_ and is valid until the list is replaced.
    const NetworkInterfaceInfo* chosen = nullptr;
    if (isCustomIP_ && !custom.empty()) {
        publish(selectedIP_, custom, &ServerAppModel::selectedIPChanged);
    } else if (stored != availableInterfaces_.end()) {
        chosen = &*stored;
    } else if (!availableInterfaces_.empty()) {
        chosen = primary != availableInterfaces_.end() ? &*primary : &availableInterfaces_.front();
    } else {
        publish(selectedIP_, std::string(loopbackAddress), &ServerAppModel::selectedIPChanged);
    }
    if (chosen) {
        publish(selectedInterfaceId_, chosen->id, &ServerAppModel::selectedInterfaceIdChanged);
        publish(selectedIP_, chosen->ipAddress, &ServerAppModel::selectedIPChanged);
    }
    updateWebAccessURLs();
    refreshMetadataStore();

    // The first refresh only records what it saw, and falling back to loopback is never a change.
    bool changed = !selectedIP_.empty() && selectedIP_ != loopbackAddress && !lastObservedIP_.empty() &&
        (selectedIP_ != lastObservedIP_ ||
         (!selectedInterfaceId_.empty() && selectedInterfaceId_ != lastObservedInterfaceId_));
    if (!selectedIP_.empty()) {
        lastObservedIP_ = selectedIP_;
        lastObservedInterfaceId_ = selectedInterfaceId_;
    }
    if (changed) {
        auto label = addressLabel();
        logger().info("Network interface or address changed: {} -> {} on {}; adapting the services", previousIP,
                      selectedIP_, label.toStdString());
        handleNetworkChange(selectedIP_, label);
    }
    // After a change handleNetworkChange() shows a toast of its own, so the detection ends here
    // without a second one.
    if (changed || silent) {
        publish(isDetectingIP_, false, &ServerAppModel::isDetectingIPChanged);
        return;
    }
    // The busy state stays visible for the delay. The address is read when the timer fires, so the
    // toast names the one in use by then.
    detectionConfirmation_ = scheduler_.after(detectionConfirmationDelay, [this] {
        publish(isDetectingIP_, false, &ServerAppModel::isDetectingIPChanged);
        auto ip = QString::fromStdString(selectedIP_);
        auto label = addressLabel();
        showToast(localized("Server IP detected: ", "IP-адрес определён: ") + ip + QStringLiteral(" (") + label +
                  QStringLiteral(")"));
    });
}

QString ServerAppModel::addressLabel() const {
    if (isCustomIP_) {
        return manualAddressWord(currentLanguage_);
    }
    for (const auto& entry : availableInterfaces_) {
        if (entry.id == selectedInterfaceId_) {
            return QString::fromStdString(entry.displayName);
        }
    }
    // Reached when the chosen interface is not in the list, as after the fallback to loopback with
    // no interfaces at all.
    return QStringLiteral("LAN");
}

// Moves the running servers to a new address: both are stopped now and started again after a short
// delay. Without a running server there is nothing to move, and only the toast and the report
// follow.
void ServerAppModel::handleNetworkChange(const std::string& newIP, const QString& label) {
    // The relay registration follows the new network.
    host_.setRelayHosting(false);
    if (allowConnectByID_) {
        host_.setRelayHosting(true);
    }
    auto suffix = QString::fromStdString(newIP) + QStringLiteral(" (") + label + QStringLiteral(")");
    if (!desiredRunning_ || !running_) {
        showToast(localized("Network updated: IP ", "Сеть обновлена: IP ") + suffix);
        writeHealthReport();
        return;
    }
    logger().info("Restarting active listeners on new network interface {}", newIP);
    // service_ must be empty and running_ false before the restart, because startService() returns
    // at once while either is set.
    auto native = std::move(service_);
    publish(running_, false, &ServerAppModel::runningChanged);
    stopWebServer();
    if (native) {
        native->stopSync();
    }
    // A stop by the user meanwhile wins.
    networkRestart_ = scheduler_.after(networkRestartDelay, [this, suffix] {
        if (!desiredRunning_) {
            return;
        }
        // Not start(), which would set desiredRunning_ itself; that wish belongs to the user.
        startService();
        showToast(localized("Network changed: IP ", "Сеть переключена: IP ") + suffix);
        writeHealthReport();
    });
}

// Each notice replaces the waiting timer, so a burst of them leads to one refresh after the last.
void ServerAppModel::pathChanged() {
    networkDebounce_ = scheduler_.after(networkDebounce, [this] {
        refreshNetworkInterfaces(true);
    });
}

// Empty while the choice is automatic, even though selectedInterfaceId_ then names the interface
// in use.
QString ServerAppModel::pinnedInterfaceId() const {
    return QString::fromStdString(settings_.value<std::string>(ModelSettingsKeys::selectedInterfaceId).value_or(""));
}

void ServerAppModel::selectInterface(int index) {
    if (index < 0 || static_cast<std::size_t>(index) >= availableInterfaces_.size()) {
        return;
    }
    // A copy, since publishing runs slots and one that refreshed the list would leave a reference
    // dangling.
    auto entry = availableInterfaces_[static_cast<std::size_t>(index)];
    publish(isCustomIP_, false, &ServerAppModel::isCustomIPChanged);
    settings_.set(ModelSettingsKeys::isCustomIP, false);
    publish(selectedInterfaceId_, entry.id, &ServerAppModel::selectedInterfaceIdChanged);
    publish(selectedIP_, entry.ipAddress, &ServerAppModel::selectedIPChanged);
    settings_.set(ModelSettingsKeys::selectedInterfaceId, entry.id);
    emit pinnedInterfaceIdChanged();
    updateWebAccessURLs();
    refreshMetadataStore();
    showToast(localized("Selected interface: ", "Выбран интерфейс: ") + QString::fromStdString(entry.displayName));
}

// Takes the typed address as the server address once it passes the check. Blank input is ignored
// without a message and a refused one leaves everything as it was. The pinned interface stays in
// the settings, as custom mode comes before it in refreshNetworkInterfaces().
void ServerAppModel::applyCustomIP() {
    auto address = trimmed(customIPInput_.toStdString());
    if (address.empty()) {
        return;
    }
    if (!isAcceptableServerAddress(address)) {
        showToast(localized("Invalid address: enter an IPv4 or IPv6 address or a host name",
                            "Неверный адрес: введите IPv4- или IPv6-адрес либо имя хоста"));
        return;
    }
    publish(isCustomIP_, true, &ServerAppModel::isCustomIPChanged);
    publish(customIP_, address, &ServerAppModel::customIPChanged);
    publish(selectedIP_, address, &ServerAppModel::selectedIPChanged);
    publish(isEditingCustomIP_, false, &ServerAppModel::isEditingCustomIPChanged);
    settings_.set(ModelSettingsKeys::isCustomIP, true);
    settings_.set(ModelSettingsKeys::customIP, address);
    updateWebAccessURLs();
    refreshMetadataStore();
    showToast(localized("Custom IP set: ", "Установлен IP: ") + QString::fromStdString(address));
}

// Forgets both the custom address and the pinned interface. The settings must be cleared before
// the refresh at the end, because it reads the pinned interface from there and would choose it
// again.
void ServerAppModel::resetToAutoIP() {
    publish(isCustomIP_, false, &ServerAppModel::isCustomIPChanged);
    publish(customIP_, std::string(), &ServerAppModel::customIPChanged);
    publish(customIPInput_, QString(), &ServerAppModel::customIPInputChanged);
    publish(isEditingCustomIP_, false, &ServerAppModel::isEditingCustomIPChanged);
    settings_.set(ModelSettingsKeys::isCustomIP, false);
    settings_.remove(ModelSettingsKeys::customIP);
    publish(selectedInterfaceId_, std::string(), &ServerAppModel::selectedInterfaceIdChanged);
    settings_.remove(ModelSettingsKeys::selectedInterfaceId);
    emit pinnedInterfaceIdChanged();
    refreshNetworkInterfaces(false);
}

void ServerAppModel::updateWebAccessURLs() {
    // An IPv6 literal is bracketed so the port stays apart from it.
    auto host = QString::fromStdString(selectedIP_);
    if (host.contains(QLatin1Char(':'))) {
        host = QStringLiteral("[") + host + QStringLiteral("]");
    }
    auto url = QStringLiteral("https://") + host + QStringLiteral(":") + QString::number(webHttpsPort_);
    publish(webAccessHttpsURL_, url, &ServerAppModel::webAccessHttpsURLChanged);
    publish(webAccessURL_, url, &ServerAppModel::webAccessURLChanged);
}

} // namespace orvant

namespace orvant {

QString ServerAppModel::appVersion() {
    return QStringLiteral(ORVANT_VERSION);
}

// False for text that is no port, for a port below the lowest allowed one, and for the port
// already in use, where there is nothing to apply.
bool ServerAppModel::canApplyPorts() const {
    auto port = parsePortText(httpsPortString_.toStdString());
    return port && *port >= lowestWebPort && *port != webHttpsPort_;
}

void ServerAppModel::applyWebPorts() {
    // Text that is no port becomes 0 and is turned away by the same range test.
    auto port = parsePortText(httpsPortString_.toStdString()).value_or(0);
    if (port < lowestWebPort) {
        showToast(localized("Port must be 1024-65535", "Порт должен быть от 1024 до 65535"));
        return;
    }
    publish(webHttpsPort_, static_cast<int>(port), &ServerAppModel::webHttpsPortChanged);
    // The applied port now equals the typed one, so canApplyPorts() turns false.
    emit canApplyPortsChanged();
    settings_.set(keys_.httpsPort, static_cast<std::int64_t>(port));
    updateWebAccessURLs();
    // A web server kept while the native service waits for its retry moves too: the links, the tray and
    // the probe metadata name the port, so the server must listen there.
    if (!(running_ || webServer_) || !webAccessEnabled_ || !cachedVerifier_) {
        showToast(localized("Port saved: HTTPS ", "Порт сохранен: HTTPS ") + QString::number(port));
        return;
    }
    // The old server must let go first: the new one listens on the same webPort_, whichever HTTPS
    // port was chosen. When the new one cannot start, the port stays saved and the status says
    // why.
    stopWebServer();
    auto identity = servers_.identity(identityLabel_.toStdString());
    auto error = identity ? startWebServer(*cachedVerifier_, *identity) : std::optional<std::string>("TLS identity not found");
    if (error) {
        publish(status_, QStringLiteral("Web server error: ") + QString::fromStdString(*error), &ServerAppModel::statusChanged);
        return;
    }
    showToast(localized("Port applied: HTTPS ", "Порт обновлен: HTTPS ") + QString::number(port));
}

QVariantList ServerAppModel::trafficHistory() const {
    QVariantList list;
    for (double value : trafficHistory_) {
        list.push_back(value);
    }
    return list;
}

void ServerAppModel::applyTrafficSnapshot(const WebTrafficSnapshot& snapshot) {
    // Snapshots are posted from the server and may arrive after a stop; taking them would
    // overwrite the zeros resetTelemetry() has set.
    if (!running_ || !desiredRunning_) {
        return;
    }
    // Read before it is published anew. With counts of 2, 1 and 0 in turn, the disconnect is
    // reported once, at the step from 1 to 0.
    auto previousClients = connectedClientsCount_;
    publish(connectedClientsCount_, snapshot.activeClients, &ServerAppModel::connectedClientsCountChanged);
    publish(e2eeActive_, snapshot.e2eeActive, &ServerAppModel::e2eeActiveChanged);
    // The last browser left: the temporary password turns over (when rotation on disconnect is on).
    if (previousClients > 0 && snapshot.activeClients == 0) {
        host_.onSessionDisconnected();
    }
    publish(liveBitrateMbps_, snapshot.bitrateMbps, &ServerAppModel::liveBitrateMbpsChanged);
    publish(liveFps_, snapshot.fps, &ServerAppModel::liveFpsChanged);
    // Bytes to units of 1024 * 1024: 5242880 bytes are shown as 5.0.
    publish(totalSentMB_, static_cast<double>(snapshot.totalBytesSent) / 1048576.0, &ServerAppModel::totalSentMBChanged);
    // Holds a fixed number of values: once full, the oldest makes room for the newest.
    if (trafficHistory_.size() >= trafficHistoryLength) {
        trafficHistory_.erase(trafficHistory_.begin());
    }
    trafficHistory_.push_back(snapshot.bitrateMbps);
    emit trafficHistoryChanged();
}

namespace {

std::string localBonjourHost() {
    char name[256] = {};
    // One byte less than the buffer is offered, so the zero at its end survives a name cut to fit,
    // which gethostname may leave unterminated.
    if (::gethostname(name, sizeof name - 1) != 0 || name[0] == 0) {
        return "localhost.local";
    }
    std::string host(name);
    // A host named box becomes box.local, while box.local stays as it is.
    return host.ends_with(".local") ? host : host + ".local";
}

} // namespace

// Builds the whole answer for probes from the current members and hands it over in one call. It
// does not follow the members by itself, so it is called again after changes to the address, the
// identity or the servers.
void ServerAppModel::refreshMetadataStore() {
    ServerProbeMetadata metadata;
    metadata.serverName = serviceName_;
    metadata.serverUUID = serverUUID_;
    metadata.bonjourHost = localBonjourHost();
    for (const auto& entry : availableInterfaces_) {
        if (!entry.ipAddress.empty() && entry.ipAddress != loopbackAddress && entry.ipAddress != selectedIP_) {
            metadata.localIPs.push_back(entry.ipAddress);
        }
    }
    if (!selectedIP_.empty() && selectedIP_ != loopbackAddress) {
        metadata.localIPs.insert(metadata.localIPs.begin(), selectedIP_);
    }
    metadata.httpPort = static_cast<std::uint16_t>(webPort_);
    // The identity was found or made by the start-up check; no key is generated on this thread.
    if (identityAvailable_) {
        metadata.httpsPort = static_cast<std::uint16_t>(webHttpsPort_);
    }
    metadata.tcpPort = edition_.defaultControlPort();
    // Nothing here serves VNC.
    metadata.vncPort = std::nullopt;
    metadata.vncAvailable = false;
    metadata.version = appVersion().toStdString();
    metadata.status = running_ ? "ready" : "stopped";
    metadata.deviceID = host_.groupedDeviceID();
    metadata.relayConfigured = relayConfigured_;
    metadataStore_->replace(std::move(metadata));
}

} // namespace orvant

namespace orvant {

// Records the user's wish and drops a waiting retry, since the attempt is made now. Calling it
// while the service exists starts nothing new.
void ServerAppModel::start() {
    desiredRunning_ = true;
    listenerRetry_.reset();
    if (!running_ && !service_) {
        startService();
    }
}

// Brings up the native service and then, when web access is on, the web server. The timers call it
// as well as start(), so it tests the wish and the guards again. A missing password or identity
// only sets the status, while an exception also withdraws the wish through `fail`.
void ServerAppModel::startService() {
    if (!desiredRunning_ || running_ || service_) {
        return;
    }
    if (!identityFailure_.isEmpty()) {
        publish(status_, identityFailure_, &ServerAppModel::statusChanged);
        return;
    }
    // Clearing desiredRunning_ keeps the timers from trying again after an error that a repeat
    // would not cure.
    auto fail = [this](const std::string& text) {
        publish(status_, QString::fromStdString(text), &ServerAppModel::statusChanged);
        desiredRunning_ = false;
    };
    try {
        // The file is read only when no verifier is cached; the start-up check and savePassword()
        // normally put one there.
        if (!cachedVerifier_) {
            cachedVerifier_ = FilePasswordVerifierStore(supportFolder_ / PermanentPasswordRules::verifierFileName).load();
        }
    } catch (const std::exception& error) {
        fail(error.what());
        return;
    }
    if (!cachedVerifier_) {
        publish(status_, localized("Configure a password first", "Сначала задайте пароль"), &ServerAppModel::statusChanged);
        return;
    }
    auto label = identityLabel_.toStdString();
    auto identity = servers_.identity(label);
    if (!identity) {
        publish(status_,
                currentLanguage_ == AppLanguage::russian
                    ? QStringLiteral("Не удалось загрузить или создать TLS-сертификат")
                    : QStringLiteral("TLS identity ‘") + identityLabel_ + QStringLiteral("’ can be neither loaded nor made; the log says why"),
                &ServerAppModel::statusChanged);
        return;
    }
    try {
        publish(certificateFingerprint_, QString::fromStdString(servers_.fingerprint(*identity)),
                &ServerAppModel::certificateFingerprintChanged);
        // Raised before the service is made, so its reports carry a number that no earlier service
        // had and apply() can tell them apart.
        auto generation = ++serviceGeneration_;
        std::weak_ptr<int> alive = alive_;
        ModelScheduler& scheduler = scheduler_;
        NativeServiceRequest request{*identity,
                                     *cachedVerifier_,
                                     serviceName_,
                                     edition_.defaultControlPort(),
                                     edition_.defaultMediaPort(),
                                     allowPhysicalFallback_,
                                     [this, alive, &scheduler, generation](const ServiceReport& report) {
                                         // Reports come from the service's threads; the copy is
                                         // posted so that apply() runs on the model's thread.
                                         scheduler.post([this, alive, generation, report] {
                                             if (alive.lock()) {
                                                 apply(generation, report);
                                             }
                                         });
                                     }};
        service_ = servers_.createNativeService(std::move(request));
    } catch (const std::exception& error) {
        fail(error.what());
        return;
    }
    // Published before start(). Reports are posted and so run after this function, which means a
    // quick listener failure sets running_ to false afterwards and is not overwritten by this.
    publish(running_, true, &ServerAppModel::runningChanged);
    service_->start();
    host_.serverStarted();
    // A web server kept through a listener failure or a native restart goes on serving.
    if (!webAccessEnabled_ || webServer_) {
        return;
    }
    refreshMetadataStore();
    // A web server that fails to start leaves the native service running; only the status tells of
    // it.
    if (auto error = startWebServer(*cachedVerifier_, *identity)) {
        publish(status_, QStringLiteral("Web server error: ") + QString::fromStdString(*error), &ServerAppModel::statusChanged);
    }
}

// Used for the web server and for the relay's own sessions, so a browser's login is decided the
// same way on either path. The two password checks capture the checker and not the model, so a
// login does not wait for the model's thread.
WebSessionProviders ServerAppModel::loginProviders() {
    WebSessionProviders providers;
    WebLoginChecker& checker = loginChecker_;
    providers.externalPasswordVerifier = [&checker](const std::string& credential) {
        return checker.check(credential).success;
    };
    providers.externalPasswordVerifierDetailed = [&checker](const std::string& credential) {
        return checker.check(credential);
    };
    providers.sessionResumeTokenProvider = servers_.createResumeToken;
    providers.hostIdentityKeyProvider = servers_.hostIdentityKey;
    providers.hostIdentitySigner = servers_.signWithHostKey;
    return providers;
}

// Makes and starts the web server, and returns the error text when it cannot be made. A listener
// that fails later is reported through `failed` instead. Callers see to it that no web server is
// there before they call.
std::optional<std::string> ServerAppModel::startWebServer(const PasswordVerifier& verifier, const TLSIdentity& identity) {
    // The metadata is brought up to date before the new server can answer a probe.
    refreshMetadataStore();
    WebSessionProviders providers = loginProviders();
    std::weak_ptr<int> alive = alive_;
    ModelScheduler& scheduler = scheduler_;
    providers.onMetricsUpdate = [this, alive, &scheduler](const WebTrafficSnapshot& snapshot) {
        scheduler.post([this, alive, snapshot] {
            if (alive.lock()) {
                applyTrafficSnapshot(snapshot);
            }
        });
    };
    // Counted apart from the native service's number, because either server can be replaced while
    // the other stays.
    const auto generation = ++webGeneration_;
    auto failed = [this, alive, &scheduler, generation](const std::string& description) {
        scheduler.post([this, alive, generation, description] {
            if (alive.lock()) {
                webListenerFailed(generation, description);
            }
        });
    };
    try {
        webServer_ = servers_.createWebServer(WebServerRequest{verifier, identity, static_cast<std::uint16_t>(webPort_),
                                                               static_cast<std::uint16_t>(webHttpsPort_),
                                                               allowPhysicalFallback_, metadataProvider(),
                                                               std::move(providers), std::move(failed)});
    } catch (const std::exception& error) {
        return std::string(error.what());
    }
    webServer_->start();
    // setCaptureServerCursor() reaches only a server that exists, so a new one is given the
    // current choice here.
    webServer_->setServerCursor(captureServerCursor_);
    // From here on relayed browsers are served by the web server's sessions. Those already running
    // on the router's own finish there.
    if (auto sessions = webServer_->sessions()) {
        relayRouter_->useWebSessions(std::move(sessions));
    }
    updateWebAccessURLs();
    return std::nullopt;
}

void ServerAppModel::stopWebServer() {
    // Moved out first, so webServer_ is empty while the old server stops, and a call without a
    // server does nothing. Relayed browsers then go to newly made sessions of the router's own, so
    // they are still served without a web server.
    if (auto web = std::move(webServer_)) {
        web->stopSync();
        serveRelayedSessionsOnOwn();
    }
}

void ServerAppModel::webListenerFailed(std::uint64_t generation, const std::string& description) {
    // A late failure of a replaced server carries an older number, and one that arrives after a
    // stop finds no server. In both cases it says nothing about the present state.
    if (generation != webGeneration_ || !webServer_) {
        return;
    }
    // The native service goes on, and no retry is scheduled for the web server.
    stopWebServer();
    publish(status_, QStringLiteral("Web server error: ") + QString::fromStdString(description),
            &ServerAppModel::statusChanged);
}

// The router is made in any case, since starting the web server and the destructor use it without
// a test. The bridge follows only where the relay's callbacks can be installed.
void ServerAppModel::setupRelayBridge() {
    std::weak_ptr<int> alive = alive_;
    ModelScheduler& scheduler = scheduler_;
    // A browser that left the bridge's own sessions after a login turns the temporary password over, as
    // the last browser leaving the web server does through the traffic figures.
    relayRouter_ = RelaySessionRouter::create([this, alive, &scheduler] {
        scheduler.post([this, alive] {
            if (alive.lock()) {
                host_.onSessionDisconnected();
            }
        });
    });
    if (!servers_.installRelayCallbacks) {
        return;
    }
    // The bridge's callbacks hold the shared flag and a weak router instead of the model, so they
    // can be called without going through its thread.
    auto allowed = connectByIDAllowed_;
    std::weak_ptr<RelaySessionRouter> router = relayRouter_;
    relayBridge_ = RelayBridge::create({servers_.relay,
                                        [allowed] {
                                            return allowed->load();
                                        },
                                        [router](std::shared_ptr<WebSocketChannel> channel) {
                                            if (auto serving = router.lock()) {
                                                serving->serve(std::move(channel));
                                            } else {
                                                // With the router gone nobody would serve the
                                                // channel, so it is closed rather than left open.
                                                channel->close("disconnect");
                                            }
                                        }});
    servers_.installRelayCallbacks(relayBridge_->callbacks());
    serveRelayedSessionsOnOwn();
}

void ServerAppModel::serveRelayedSessionsOnOwn() {
    if (!servers_.makeRelaySessions) {
        return;
    }
    // A verifier of a random secret nobody knows: logins are decided by the login check alone.
    PasswordVerifier unmatchable(secureRandom(PasswordVerifier::saltByteCount), PasswordVerifier::defaultIterations,
                                 secureRandom(PasswordVerifier::derivedKeyByteCount));
    auto sessions = servers_.makeRelaySessions(std::move(unmatchable), allowPhysicalFallback_, metadataProvider());
    // The providers are set before the router gets the sessions, so no relayed browser can start
    // on them without the login check.
    sessions->setProviders(loginProviders());
    relayRouter_->useOwnSessions(std::move(sessions));
}

// Turns a report of the native service into status and state, on the model's thread. Only a
// listener failure leads to a new attempt from here.
void ServerAppModel::apply(std::uint64_t generation, const ServiceReport& report) {
    // A replaced service may still report while it winds down.
    if (generation != serviceGeneration_) {
        return;
    }
    switch (report.kind()) {
    case ServiceReport::Kind::listening:
        // Listening again ends the row of failures, so the next one starts with the shortest
        // delay.
        listenerRetryDelay_ = std::chrono::seconds(1);
        publish(status_, QString::fromStdString(report.text()), &ServerAppModel::statusChanged);
        return;
    case ServiceReport::Kind::other:
        publish(status_, QString::fromStdString(report.text()), &ServerAppModel::statusChanged);
        return;
    case ServiceReport::Kind::stopped:
        // While the server is still wanted, a stop is part of a restart, and the host is not told
        // that the server has stopped.
        publish(status_, desiredRunning_ ? QStringLiteral("Restarting listeners…") : QStringLiteral("Stopped"),
                &ServerAppModel::statusChanged);
        publish(running_, false, &ServerAppModel::runningChanged);
        if (!desiredRunning_) {
            host_.serverStopped();
        }
        return;
    case ServiceReport::Kind::listenerFailed:
        break;
    }
    // Waits 1 s after the first failure, then 2, 4, 8 and so on up to longestListenerRetryDelay.
    // The status names the delay of this attempt, while the member already holds the next.
    auto delay = listenerRetryDelay_;
    listenerRetryDelay_ = std::min(delay * 2, std::chrono::seconds(longestListenerRetryDelay));
    publish(status_,
            QStringLiteral("Listener failed: ") + QString::fromStdString(report.text()) + QStringLiteral(". Retrying in ") +
                QString::number(delay.count()) + QStringLiteral("s…"),
            &ServerAppModel::statusChanged);
    publish(running_, false, &ServerAppModel::runningChanged);
    // service_ has to be empty for startService() to run again. The web server is kept and goes on
    // serving meanwhile.
    if (auto native = std::move(service_)) {
        native->stopSync();
    }
    listenerRetry_ = scheduler_.after(delay, [this] {
        if (desiredRunning_) {
            startService();
        }
    });
}

// Sets the figures directly instead of through applyTrafficSnapshot(), so the drop to 0 clients
// does not count as the last browser leaving.
void ServerAppModel::resetTelemetry() {
    publish(connectedClientsCount_, 0, &ServerAppModel::connectedClientsCountChanged);
    publish(e2eeActive_, false, &ServerAppModel::e2eeActiveChanged);
    publish(liveBitrateMbps_, 0.0, &ServerAppModel::liveBitrateMbpsChanged);
    publish(liveFps_, 0.0, &ServerAppModel::liveFpsChanged);
}

// The wish is withdrawn first, so a stopped report or a timer that comes later does not bring the
// servers back.
void ServerAppModel::stop() {
    desiredRunning_ = false;
    publish(running_, false, &ServerAppModel::runningChanged);
    publish(status_, QStringLiteral("Stopped"), &ServerAppModel::statusChanged);
    // Neither a retry nor a network restart may start the servers after this.
    listenerRetry_.reset();
    networkRestart_.reset();
    resetTelemetry();
    // Filled with zeros to its full length rather than emptied, so the history keeps its size.
    publish(trafficHistory_, std::vector<double>(trafficHistoryLength, 0.0), &ServerAppModel::trafficHistoryChanged);
    auto native = std::move(service_);
    // Also returns relayed browsers to the router's own sessions, which do not depend on running_.
    stopWebServer();
    if (native) {
        native->stopSync();
    }
    host_.serverStopped();
}

// First ends the open sessions of the web server and the relay, then closes the ways back in:
// grants, resume tokens and the temporary password. The other way round, a browser still connected
// could obtain something new in between. The servers stay up for new logins.
void ServerAppModel::disconnectAllClients(const QString& reason) {
    auto text = reason.toStdString();
    if (webServer_) {
        webServer_->disconnectAllClients(text);
    }
    servers_.terminateRelaySessions(text);
    // Links handed out before must not open a session again either.
    servers_.revokeGrants();
    host_.revokeSessionResumeTokens();
    host_.regenerateTemporaryPassword(false);
    host_.resetFailedAttempts();
    resetTelemetry();
    // The native session ends with its service; a new one listens again at once.
    if (auto native = std::move(service_)) {
        publish(running_, false, &ServerAppModel::runningChanged);
        native->stopSync();
        // Needs the empty service_ and the cleared running_ from above, and does nothing when the
        // server is no longer wanted. The web server is not restarted: startService() leaves an
        // existing one alone.
        startService();
    }
    showToast(localized("All clients disconnected, sessions revoked, password regenerated",
                        "Все клиенты отключены, сессии аннулированы, пароль обновлен"));
}

// Switches the web server alone; the native service is not touched. When switched on without a
// running server or a password, only the choice is stored, and startService() acts on it at the
// next start.
void ServerAppModel::setWebAccess(bool enabled) {
    publish(webAccessEnabled_, enabled, &ServerAppModel::webAccessEnabledChanged);
    settings_.set(ModelSettingsKeys::webAccessEnabled, enabled);
    if (!enabled) {
        stopWebServer();
        return;
    }
    if (!running_ || webServer_ || !cachedVerifier_) {
        return;
    }
    auto identity = servers_.identity(identityLabel_.toStdString());
    auto error = identity ? startWebServer(*cachedVerifier_, *identity) : std::optional<std::string>("TLS identity not found");
    if (error) {
        publish(status_, QStringLiteral("Web server error: ") + QString::fromStdString(*error), &ServerAppModel::statusChanged);
    }
}

} // namespace orvant
