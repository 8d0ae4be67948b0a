/*
 * Decides whether a typed password is accepted and counts failures toward a timed lock-out.
 * verifyPassword() asks runningLockout() first, then matchesLocked(), and ends in countFailure()
 * on a mismatch; the native login methods share the same count and deadline but bring a verdict
 * reached by their caller. One lock guards passwords, count and deadline; the private helpers
 * expect it to be held, and the listener is called after its release.
 */
#include "rendezvous/PasswordAuthStore.h"

#include "protocol/Bytes.h"
#include "protocol/UTF8.h"
#include "rendezvous/LoginClock.h"
#include "rendezvous/UnattendedPasswordStore.h"
#include "security/WhiteSpace.h"

#include <cmath>
#include <openssl/crypto.h>

namespace orvant {

namespace {

// An empty password gives no digest, and matchesLocked() skips a missing digest, so an unset
// password cannot be matched by empty input.
std::optional<crypto::Digest> digestOf(std::string_view password) {
    if (password.empty()) {
        return std::nullopt;
    }
    return crypto::sha256(asBytes(password));
}

bool equalDigests(const crypto::Digest& a, const crypto::Digest& b) {
    // CRYPTO_memcmp takes the same time wherever the digests differ, so the duration does not tell
    // how much of them matched.
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

// Whole seconds from `now` to `until`, rounded up.
int secondsUntil(runtime::Clock::WallTime now, runtime::Clock::WallTime until) {
    // Rounding up keeps a lock-out with 0.2 seconds left at 1. A deadline that is reached or past
    // gives 0 or less, which callers take as over.
    return static_cast<int>(std::ceil(std::chrono::duration<double>(until - now).count()));
}

} // namespace

PasswordAuthStore& PasswordAuthStore::shared() {
    static PasswordAuthStore instance(SessionResumeTokens::shared(), LoginClock::shared());
    return instance;
}

PasswordAuthStore::PasswordAuthStore(SessionResumeTokens& resumeTokens,
                                     std::shared_ptr<const runtime::Clock> clock)
    : resumeTokens_(resumeTokens)
    , clock_(std::move(clock)) {}

void PasswordAuthStore::setListener(std::weak_ptr<Listener> listener) {
    std::lock_guard guard(lock_);
    listener_ = std::move(listener);
}

void PasswordAuthStore::updateTemporaryPassword(std::string_view current,
                                                std::optional<std::string_view> previous,
                                                std::optional<TimePoint> previousValidUntil) {
    const std::optional<crypto::Digest> currentDigest = digestOf(current);
    const std::optional<crypto::Digest> previousDigest = previous ? digestOf(*previous) : std::nullopt;
    std::lock_guard guard(lock_);
    currentTemporaryPassword_ = currentDigest;
    previousTemporaryPassword_ = previousDigest;
    // Without a deadline the previous password is not accepted at all, since matchesLocked() needs
    // both.
    previousTemporaryPasswordValidUntil_ = previousValidUntil;
    // Clears the count but not a running lock-out; resetFailedAttempts() ends both.
    failedAttempts_ = 0;
}

void PasswordAuthStore::updateUnattended(bool enabled, std::optional<std::string> hash) {
    std::lock_guard guard(lock_);
    isUnattendedAccessEnabled_ = enabled;
    cachedUnattendedHash_ = std::move(hash);
}

void PasswordAuthStore::resetFailedAttempts() {
    std::lock_guard guard(lock_);
    failedAttempts_ = 0;
    lockoutUntil_.reset();
}

void PasswordAuthStore::resetFailedAttemptsDirect() {
    std::shared_ptr<Listener> listener;
    {
        std::lock_guard guard(lock_);
        failedAttempts_ = 0;
        lockoutUntil_.reset();
        // Taken under the lock but called after it, so a listener that calls back into the store
        // does not deadlock. The shared pointer keeps it alive during the call, and is null if the
        // listener is already gone.
        listener = listener_.lock();
    }
    if (listener) {
        listener->failedAttemptsReset();
    }
}

bool PasswordAuthStore::isLockedOut() {
    std::lock_guard guard(lock_);
    if (!lockoutUntil_) {
        return false;
    }
    if (*lockoutUntil_ > clock_->wallNow()) {
        return true;
    }
    // The lock-out has run out, so it is cleared here together with the count.
    lockoutUntil_.reset();
    failedAttempts_ = 0;
    return false;
}

int PasswordAuthStore::lockoutRemainingSeconds() const {
    std::lock_guard guard(lock_);
    if (!lockoutUntil_) {
        return 0;
    }
    // This method is const: a finished lock-out is reported as 0 and left for isLockedOut() or
    // runningLockout() to clear.
    const int seconds = secondsUntil(clock_->wallNow(), *lockoutUntil_);
    return seconds < 1 ? 0 : seconds;
}

// Call with the lock held. Gives the seconds left, or nothing after clearing a finished lock-out
// and its count, so that the next failure counts as the first.
std::optional<int> PasswordAuthStore::runningLockout(TimePoint now) {
    if (!lockoutUntil_) {
        return std::nullopt;
    }
    if (const int seconds = secondsUntil(now, *lockoutUntil_); seconds >= 1) {
        return seconds;
    }
    lockoutUntil_.reset();
    failedAttempts_ = 0;
    return std::nullopt;
}

// Takes the caller's guard because it unlocks before telling the listener. Callers must not touch
// guarded fields afterwards, as the lock may be gone. With a limit of 5, the first failure would
// report 4 attempts left and the fifth would start the lock-out.
PasswordVerificationResult PasswordAuthStore::countFailure(std::unique_lock<std::mutex>& guard,
                                                           TimePoint now) {
    ++failedAttempts_;
    if (failedAttempts_ < maxFailedAttempts) {
        return PasswordVerificationResult::invalidPassword(maxFailedAttempts - failedAttempts_);
    }
    const TimePoint until = now + lockoutDuration;
    lockoutUntil_ = until;
    // From here the deadline alone refuses logins, and counting starts afresh once it has passed.
    failedAttempts_ = 0;
    const std::shared_ptr<Listener> listener = listener_.lock();
    guard.unlock();
    const int seconds = static_cast<int>(lockoutDuration.count());
    if (listener) {
        listener->lockoutStarted(until, seconds);
    }
    return PasswordVerificationResult::lockedOut(seconds);
}

bool PasswordAuthStore::matchesLocked(std::string_view trimmed, TimePoint now) {
    // Text with the token prefix that fails verification is still compared as an ordinary password
    // below.
    if (trimmed.starts_with(SessionResumeTokens::prefix) && resumeTokens_.verify(trimmed)) {
        return true;
    }
    const crypto::Digest typed = crypto::sha256(asBytes(trimmed));
    if (currentTemporaryPassword_ && equalDigests(*currentTemporaryPassword_, typed)) {
        return true;
    }
    // The grace period includes its last instant.
    if (previousTemporaryPassword_ && previousTemporaryPasswordValidUntil_ &&
        now <= *previousTemporaryPasswordValidUntil_ && equalDigests(*previousTemporaryPassword_, typed)) {
        return true;
    }
    return isUnattendedAccessEnabled_ && cachedUnattendedHash_ &&
           UnattendedPasswordStore::matches(*cachedUnattendedHash_, trimmed);
}

PasswordVerificationResult PasswordAuthStore::verifyPassword(std::string_view input) {
    std::unique_lock guard(lock_);
    const TimePoint now = clock_->wallNow();
    // While locked, even the right password is refused, and the attempt is not counted, so trying
    // does not lengthen the lock-out.
    if (const std::optional<int> seconds = runningLockout(now)) {
        return PasswordVerificationResult::lockedOut(*seconds);
    }
    // Text that is not UTF-8 matches nothing, and counts like any wrong password.
    if (isValidUTF8(asBytes(input)) && matchesLocked(trimmingWhiteSpace(input), now)) {
        failedAttempts_ = 0;
        return PasswordVerificationResult::success();
    }
    return countFailure(guard, now);
}

std::optional<int> PasswordAuthStore::nativeLoginLockout() {
    std::lock_guard guard(lock_);
    return runningLockout(clock_->wallNow());
}

PasswordVerificationResult PasswordAuthStore::recordNativeLoginFailure() {
    std::unique_lock guard(lock_);
    const TimePoint now = clock_->wallNow();
    if (const std::optional<int> seconds = runningLockout(now)) {
        return PasswordVerificationResult::lockedOut(*seconds);
    }
    return countFailure(guard, now);
}

PasswordVerificationResult PasswordAuthStore::recordNativeLoginSuccess() {
    std::lock_guard guard(lock_);
    // Another login's failure may have started a lock-out since the caller checked the password.
    // The caller must therefore go by this result and not by its own verdict.
    if (const std::optional<int> seconds = runningLockout(clock_->wallNow())) {
        return PasswordVerificationResult::lockedOut(*seconds);
    }
    failedAttempts_ = 0;
    return PasswordVerificationResult::success();
}

} // namespace orvant
