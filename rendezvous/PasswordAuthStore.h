#pragma once

#include "platform/runtime/Clock.h"
#include "rendezvous/PasswordVerificationResult.h"
#include "rendezvous/SessionResumeTokens.h"
#include "security/CryptoPrimitives.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// The lock-guarded mirror of what a login check needs, so that network threads check logins without
// waiting for the main thread: digests of the temporary password and of the one before it (with the end of
// its grace), the unattended switch and stored hash, and the one failed-attempt counter and lock-out that
// every caller shares: browsers, relayed browsers and the native viewer. PasswordManager writes it; any
// thread may check. Lock order: this store's lock, then the resume tokens' lock.
class PasswordAuthStore {
public:
    static constexpr int maxFailedAttempts = 3;
    static constexpr std::chrono::seconds lockoutDuration{300};

    // Told, outside the lock, of what the main thread must follow: a lock-out that started, or failed
    // attempts reset from another thread.
    class Listener {
    public:
        virtual ~Listener() = default;
        virtual void lockoutStarted(runtime::Clock::WallTime until, int seconds) = 0;
        virtual void failedAttemptsReset() = 0;
    };

    // The process's store, over the process's resume tokens.
    static PasswordAuthStore& shared();

    PasswordAuthStore(SessionResumeTokens& resumeTokens,
                      std::shared_ptr<const runtime::Clock> clock = runtime::Clock::sharedSystem());

    void setListener(std::weak_ptr<Listener> listener);

    // Sets the passwords (an empty current one accepts nothing) and clears the failed attempts; a running
    // lock-out stays.
    void updateTemporaryPassword(std::string_view current, std::optional<std::string_view> previous,
                                 std::optional<runtime::Clock::WallTime> previousValidUntil);
    void updateUnattended(bool enabled, std::optional<std::string> hash);

    // Ends any lock-out and clears the counter; the Direct form also tells the listener.
    void resetFailedAttempts();
    void resetFailedAttemptsDirect();
    // Whether a lock-out runs now; one that has run out is cleared here.
    bool isLockedOut();
    // Whole seconds of lock-out left, rounded up; 0 when none runs. Changes nothing.
    int lockoutRemainingSeconds() const;

    // The browser login check, in this order, with now read once: a running lock-out answers lockedOut
    // whatever the input; then the input trimmed of white space is accepted as a resume token, the current
    // temporary password, the previous one within its grace, or the unattended password when that is on;
    // each comparison runs in constant time. A success clears the counter; anything else counts one failure,
    // and the third starts a 300 s lock-out (lockedOut(300), the listener told).
    PasswordVerificationResult verifyPassword(std::string_view input);

    // The native viewer's logins count in the same lock-out. The seconds left while logins are locked;
    // nothing otherwise (a lock-out that has run out is cleared here).
    std::optional<int> nativeLoginLockout();
    // A native login that failed: lockedOut while locked (not counted), else counted as verifyPassword
    // counts.
    PasswordVerificationResult recordNativeLoginFailure();
    // A native login whose password was right: lockedOut while locked (the login must be refused), else the
    // counter is cleared and success.
    PasswordVerificationResult recordNativeLoginSuccess();

private:
    using TimePoint = runtime::Clock::WallTime;

    // With the lock held: the seconds left of a running lock-out, clearing one that has run out.
    std::optional<int> runningLockout(TimePoint now);
    // With the lock held (released before the listener is told): one more failure.
    PasswordVerificationResult countFailure(std::unique_lock<std::mutex>& guard, TimePoint now);
    bool matchesLocked(std::string_view trimmed, TimePoint now);

    SessionResumeTokens& resumeTokens_;
    std::shared_ptr<const runtime::Clock> clock_;
    mutable std::mutex lock_;
    std::weak_ptr<Listener> listener_;
    std::optional<crypto::Digest> currentTemporaryPassword_;
    std::optional<crypto::Digest> previousTemporaryPassword_;
    std::optional<TimePoint> previousTemporaryPasswordValidUntil_;
    bool isUnattendedAccessEnabled_ = false;
    std::optional<std::string> cachedUnattendedHash_;
    int failedAttempts_ = 0;
    std::optional<TimePoint> lockoutUntil_;
};

} // namespace orvant
