#pragma once

#include "platform/runtime/Clock.h"
#include "platform/runtime/Published.h"
#include "platform/system/SettingsStore.h"
#include "protocol/Bytes.h"
#include "rendezvous/PasswordAuthStore.h"
#include "rendezvous/PasswordVerificationResult.h"
#include "rendezvous/SessionResumeTokens.h"
#include "rendezvous/UnattendedPasswordError.h"
#include "rendezvous/UnattendedPasswordStore.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// Decides which browser logins are accepted, and owns what they are checked against: the rotating
// temporary password (6 characters, renewed at start, on every session end while rotateOnDisconnect is on
// with 180 s of grace for the one before, at every lock-out and on request), the unattended password and
// its switch, and the failed-attempt lock-out (3 failures lock every caller out for 300 s). It publishes
// what the settings window shows.
//
// Two faces:
//  - any thread: the static *Direct operations, the resume tokens and the native viewer's lock-out
//    operations work on PasswordAuthStore::shared() and never wait for the main thread;
//  - main thread: the instance (shared(), created on first use there) with its published values, which
//    change only on the main thread. Every change it makes is mirrored into its PasswordAuthStore at once;
//    a lock-out that starts in the store, and resetFailedAttemptsDirect(), reach it asynchronously.
//
// The application model's web login tries grants and the server password first and then
// verifyPasswordDirect(); its native server checks nativeLoginLockout() before a handshake and reports the
// outcome with recordNativeLoginFailure() or recordNativeLoginSuccess().
class PasswordManager : public std::enable_shared_from_this<PasswordManager> {
public:
    static constexpr std::string_view alphabet = "23456789abcdefghjkmnpqrstuvwxyz";
    static constexpr std::size_t passwordLength = 6;
    static constexpr std::chrono::seconds reconnectionGracePeriod{180};
    static constexpr std::string_view rotateOnDisconnectKey = "rendezvous.rotate_on_disconnect";
    static constexpr std::string_view unattendedEnabledKey = "rendezvous.unattended_enabled";

    // Ticks while a lock-out is counted down; it stops when it goes.
    class Ticker {
    public:
        virtual ~Ticker() = default;
    };

    // What a manager works with; system() gives the process's.
    struct Environment {
        PasswordAuthStore& store;
        SessionResumeTokens& resumeTokens;
        system::SettingsStore& settings;
        UnattendedPasswordStore unattended;
        std::shared_ptr<const runtime::Clock> clock;
        // Runs work on the main thread, later (MainQueue::async).
        std::function<void(std::function<void()>)> postToMain;
        // Starts calling `tick` once a second, from any thread, until the returned ticker goes.
        std::function<std::unique_ptr<Ticker>(std::function<void()> tick)> startTicker;

        static Environment system();
    };

    // The process's manager, made on first use by a call on the main thread.
    static PasswordManager& shared();

    // Creation, on the main thread: reads the two settings (writing them back), loads the unattended hash,
    // issues a temporary password and mirrors everything into the store, which then reports to it.
    static std::shared_ptr<PasswordManager> create(Environment environment);

    // --- Any thread, on the process's store.
    static PasswordVerificationResult verifyPasswordDirect(std::string_view input);
    static bool isLockedOutDirect();
    static int lockoutRemainingSecondsDirect();
    // Clears the counter and lock-out at once, and the manager's published lock-out state soon after.
    static void resetFailedAttemptsDirect();
    static std::optional<int> nativeLoginLockout();
    static PasswordVerificationResult recordNativeLoginFailure();
    static PasswordVerificationResult recordNativeLoginSuccess();
    // A new resume token for a browser that logged in (SessionResumeTokens::shared()).
    static std::string createSessionResumeToken();
    static bool verifySessionResumeToken(std::string_view token);
    // passwordLength characters, each uniform over `alphabet`, from the system's cryptographic generator.
    static std::string generateSecurePassword();
    // The same from `randomBytes` (n bytes per call), by rejection sampling: no character is favoured.
    static std::string generateSecurePassword(const std::function<Bytes(std::size_t)>& randomBytes);

    // --- Main thread.
    const runtime::Published<std::string>& currentTemporaryPassword() const {
        return currentTemporaryPassword_;
    }
    const runtime::Published<bool>& rotateOnDisconnect() const { return rotateOnDisconnect_; }
    const runtime::Published<bool>& isUnattendedAccessEnabled() const { return isUnattendedAccessEnabled_; }
    const runtime::Published<bool>& isLockedOut() const { return isLockedOut_; }
    const runtime::Published<int>& lockoutRemainingSeconds() const { return lockoutRemainingSeconds_; }

    // Each stores the value under its settings key.
    void setRotateOnDisconnect(bool value);
    void setUnattendedAccessEnabled(bool value);

    const std::optional<std::string>& previousTemporaryPassword() const { return previousTemporaryPassword_; }
    std::optional<runtime::Clock::WallTime> previousTemporaryPasswordValidUntil() const {
        return previousTemporaryPasswordValidUntil_;
    }
    bool isGracePeriodActive() const;
    bool hasUnattendedPasswordSet() const { return cachedUnattendedHash_ && !cachedUnattendedHash_->empty(); }

    // A new temporary password; with grace, the current one (when there is one) stays valid for
    // reconnectionGracePeriod, else no earlier one does. Clears the failed attempts; a lock-out stays.
    void regenerateTemporaryPassword(bool preservePreviousGracePeriod);
    // A viewer session ended: rotates with grace when rotateOnDisconnect is on.
    void onSessionDisconnected();
    // Ends any lock-out and clears the counters, here and in the store.
    void resetFailedAttempts();
    // Forgets every resume token and the previous temporary password.
    void revokeSessionResumeTokens();
    // revokeSessionResumeTokens, a new password without grace, resetFailedAttempts.
    void emergencyDisconnectAndInvalidateAll();

    // A password empty after trimming changes nothing. Otherwise its digest is stored and held in memory,
    // and unattended access is switched on. When the file cannot be written the error is returned: the
    // password then works until the program ends, not after a restart.
    [[nodiscard]] std::optional<UnattendedPasswordError> setUnattendedPassword(std::string_view password);
    // Forgets the password and switches unattended access off; the error when the file stays behind.
    [[nodiscard]] std::optional<UnattendedPasswordError> clearUnattendedPassword();

    // What the store runs on the main thread when a lock-out starts: publishes it, replaces the password
    // that was guessed at (no grace) and counts the lock-out down once a second.
    void triggerLockoutFromStore(runtime::Clock::WallTime until, int seconds);

    PasswordManager(const PasswordManager&) = delete;
    PasswordManager& operator=(const PasswordManager&) = delete;
    ~PasswordManager();

private:
    class StoreListener;

    explicit PasswordManager(Environment environment);

    void countdownStep();
    void stopCountdown();
    // What a reset in the store from another thread runs here: the published lock-out follows the store.
    void followStoreReset();
    void clearPublishedLockout();
    void mirrorUnattended();

    Environment environment_;
    std::shared_ptr<StoreListener> listener_;

    runtime::Published<std::string> currentTemporaryPassword_{""};
    runtime::Published<bool> rotateOnDisconnect_{true};
    runtime::Published<bool> isUnattendedAccessEnabled_{false};
    runtime::Published<bool> isLockedOut_{false};
    runtime::Published<int> lockoutRemainingSeconds_{0};

    std::optional<std::string> previousTemporaryPassword_;
    std::optional<runtime::Clock::WallTime> previousTemporaryPasswordValidUntil_;
    std::optional<runtime::Clock::WallTime> lockoutUntil_;
    std::unique_ptr<Ticker> lockoutTicker_;
    std::optional<std::string> cachedUnattendedHash_;
};

} // namespace orvant
