/*
 * Keeps the passwords and the visible lock-out state on the main thread, while login checks run in
 * the store on whichever thread asks. Password and unattended changes are made in the instance
 * first and then pushed to the store, so a check sees them only after that push. News from the
 * store travels the other way: the listener posts a step to the main thread, which locks a weak
 * pointer and updates the published values. A lock-out also starts a ticker, whose ticks take the
 * same posted route until the countdown ends.
 */
#include "rendezvous/LoginClock.h"
#include "rendezvous/PasswordManager.h"

#include "platform/runtime/MainQueue.h"
#include "platform/runtime/Sleep.h"
#include "platform/runtime/Task.h"
#include "protocol/UTF8.h"
#include "security/SecureRandom.h"
#include "security/WhiteSpace.h"

#include <cmath>

namespace orvant {

namespace {

using TimePoint = runtime::Clock::WallTime;

// The countdown's ticks on the pool; each is handed on to the main thread by the tick itself.
class TaskTicker final : public PasswordManager::Ticker {
public:
    explicit TaskTicker(std::function<void()> tick)
        : task_(runtime::Task::spawn(runtime::nextExecutor(),
                                     std::bind_front(&TaskTicker::everySecond, std::move(tick)))) {}
    ~TaskTicker() override { task_.cancel(); }

private:
    // Static and taking the callback by value, so the coroutine frame holds its own copy and never
    // refers back to the ticker object.
    static runtime::asio::awaitable<void> everySecond(std::function<void()> tick, std::stop_token token) {
        for (;;) {
            // Sleeping comes first, so the first tick arrives a second after the start. The loop
            // has no exit of its own; cancelling reaches it through the token.
            co_await runtime::sleepFor(std::chrono::seconds(1), token);
            tick();
        }
    }

    runtime::Task task_;
};

} // namespace

// Carries what the store reports onto the main thread, to a manager that may be gone by then.
class PasswordManager::StoreListener final : public PasswordAuthStore::Listener {
public:
    StoreListener(std::weak_ptr<PasswordManager> manager,
                  std::function<void(std::function<void()>)> postToMain)
        : manager_(std::move(manager))
        , postToMain_(std::move(postToMain)) {}

    void lockoutStarted(TimePoint until, int seconds) override {
        // The step captures a copy of the weak pointer, not this, because the listener may be
        // destroyed before the main thread runs it.
        std::function<void()> step = [manager = manager_, until, seconds] {
            if (const std::shared_ptr<PasswordManager> owner = manager.lock()) {
                owner->triggerLockoutFromStore(until, seconds);
            }
        };
        postToMain_(std::move(step));
    }

    void failedAttemptsReset() override {
        std::function<void()> step = [manager = manager_] {
            if (const std::shared_ptr<PasswordManager> owner = manager.lock()) {
                owner->followStoreReset();
            }
        };
        postToMain_(std::move(step));
    }

private:
    std::weak_ptr<PasswordManager> manager_;
    std::function<void(std::function<void()>)> postToMain_;
};

PasswordManager::Environment PasswordManager::Environment::system() {
    return Environment{
        PasswordAuthStore::shared(),
        SessionResumeTokens::shared(),
        system::SettingsStore::standard(),
        UnattendedPasswordStore(UnattendedPasswordStore::standardFile()),
        LoginClock::shared(),
        runtime::MainQueue::async,
        [](std::function<void()> tick) -> std::unique_ptr<Ticker> {
            return std::make_unique<TaskTicker>(std::move(tick));
        },
    };
}

PasswordManager& PasswordManager::shared() {
    static const std::shared_ptr<PasswordManager> instance = create(Environment::system());
    return *instance;
}

PasswordManager::PasswordManager(Environment environment)
    : environment_(std::move(environment)) {}

PasswordManager::~PasswordManager() {
    stopCountdown();
}

std::shared_ptr<PasswordManager> PasswordManager::create(Environment environment) {
    // The constructor is private, which rules out make_shared. The manager must be held by a
    // shared_ptr, since the countdown relies on weak_from_this().
    std::shared_ptr<PasswordManager> manager(new PasswordManager(std::move(environment)));
    system::SettingsStore& settings = manager->environment_.settings;
    manager->setRotateOnDisconnect(settings.value<bool>(rotateOnDisconnectKey).value_or(true));
    // This already mirrors to the store, but with no hash yet; the mirrorUnattended() call below,
    // after the load, is what delivers the hash.
    manager->setUnattendedAccessEnabled(settings.value<bool>(unattendedEnabledKey).value_or(false));
    manager->cachedUnattendedHash_ = manager->environment_.unattended.load();
    manager->resetFailedAttempts();
    manager->regenerateTemporaryPassword(false);
    manager->mirrorUnattended();
    // The store keeps only a weak pointer to the listener, so this member is what keeps the
    // reports coming for as long as the manager lives.
    manager->listener_ = std::make_shared<StoreListener>(manager, manager->environment_.postToMain);
    manager->environment_.store.setListener(manager->listener_);
    return manager;
}

PasswordVerificationResult PasswordManager::verifyPasswordDirect(std::string_view input) {
    return PasswordAuthStore::shared().verifyPassword(input);
}

bool PasswordManager::isLockedOutDirect() {
    return PasswordAuthStore::shared().isLockedOut();
}

int PasswordManager::lockoutRemainingSecondsDirect() {
    return PasswordAuthStore::shared().lockoutRemainingSeconds();
}

void PasswordManager::resetFailedAttemptsDirect() {
    PasswordAuthStore::shared().resetFailedAttemptsDirect();
}

std::optional<int> PasswordManager::nativeLoginLockout() {
    return PasswordAuthStore::shared().nativeLoginLockout();
}

PasswordVerificationResult PasswordManager::recordNativeLoginFailure() {
    return PasswordAuthStore::shared().recordNativeLoginFailure();
}

PasswordVerificationResult PasswordManager::recordNativeLoginSuccess() {
    return PasswordAuthStore::shared().recordNativeLoginSuccess();
}

std::string PasswordManager::createSessionResumeToken() {
    return SessionResumeTokens::shared().create();
}

bool PasswordManager::verifySessionResumeToken(std::string_view token) {
    return SessionResumeTokens::shared().verify(token);
}

std::string PasswordManager::generateSecurePassword() {
    return generateSecurePassword(secureRandom);
}

std::string PasswordManager::generateSecurePassword(const std::function<Bytes(std::size_t)>& randomBytes) {
    // Bytes from 248 up are drawn again: 248 is a multiple of the alphabet's 31 characters, so every
    // character is equally likely.
    constexpr unsigned bound = 256 / alphabet.size() * alphabet.size();
    std::string password;
    // One draw of 12 bytes usually suffices; the loop draws again when fewer than six are usable.
    // Byte 33 gives 33 % 31 = 2, the character '4', while byte 250 is skipped. The source must
    // keep supplying bytes below 248 for this to end.
    while (password.size() < passwordLength) {
        for (const std::uint8_t byte : randomBytes(2 * passwordLength)) {
            if (byte < bound && password.size() < passwordLength) {
                password += alphabet[byte % alphabet.size()];
            }
        }
    }
    return password;
}

void PasswordManager::setRotateOnDisconnect(bool value) {
    rotateOnDisconnect_.set(value);
    environment_.settings.set(rotateOnDisconnectKey, value);
}

void PasswordManager::setUnattendedAccessEnabled(bool value) {
    isUnattendedAccessEnabled_.set(value);
    environment_.settings.set(unattendedEnabledKey, value);
    mirrorUnattended();
}

void PasswordManager::mirrorUnattended() {
    // Switch and hash go over together, so both members must be up to date before this is called.
    environment_.store.updateUnattended(isUnattendedAccessEnabled_.value(), cachedUnattendedHash_);
}

bool PasswordManager::isGracePeriodActive() const {
    return previousTemporaryPasswordValidUntil_ &&
           *previousTemporaryPasswordValidUntil_ > environment_.clock->wallNow();
}

// Only one earlier password is ever kept. If A is replaced by B with grace and B by C ten seconds
// later, B gets a fresh 180 s and A stops working at once.
void PasswordManager::regenerateTemporaryPassword(bool preservePreviousGracePeriod) {
    if (!preservePreviousGracePeriod) {
        previousTemporaryPassword_.reset();
        previousTemporaryPasswordValidUntil_.reset();
    } else if (!currentTemporaryPassword_.value().empty()) {
        // Has to be copied before the new password overwrites the current one below.
        previousTemporaryPassword_ = currentTemporaryPassword_.value();
        previousTemporaryPasswordValidUntil_ = environment_.clock->wallNow() + reconnectionGracePeriod;
    }
    currentTemporaryPassword_.set(generateSecurePassword());
    environment_.store.updateTemporaryPassword(currentTemporaryPassword_.value(), previousTemporaryPassword_,
                                               previousTemporaryPasswordValidUntil_);
}

void PasswordManager::onSessionDisconnected() {
    if (rotateOnDisconnect_.value()) {
        regenerateTemporaryPassword(true);
    }
}

void PasswordManager::resetFailedAttempts() {
    environment_.store.resetFailedAttempts();
    clearPublishedLockout();
}

void PasswordManager::followStoreReset() {
    // The store was cleared where the reset happened, once: clearing it again here would erase a lock-out
    // that began meanwhile. Such a lock-out stays shown; its own notice comes in its turn.
    if (!environment_.store.isLockedOut())
        clearPublishedLockout();
}

void PasswordManager::clearPublishedLockout() {
    lockoutUntil_.reset();
    isLockedOut_.set(false);
    lockoutRemainingSeconds_.set(0);
    stopCountdown();
}

void PasswordManager::revokeSessionResumeTokens() {
    environment_.resumeTokens.revokeAll();
    previousTemporaryPassword_.reset();
    previousTemporaryPasswordValidUntil_.reset();
    // The current password is sent again unchanged, because the store takes all three values in
    // one call. That call also clears its failed-attempt count.
    environment_.store.updateTemporaryPassword(currentTemporaryPassword_.value(), std::nullopt, std::nullopt);
}

void PasswordManager::emergencyDisconnectAndInvalidateAll() {
    revokeSessionResumeTokens();
    regenerateTemporaryPassword(false);
    // Needed after the new password, because replacing a password leaves a running lock-out in
    // place.
    resetFailedAttempts();
}

std::optional<UnattendedPasswordError> PasswordManager::setUnattendedPassword(std::string_view password) {
    // Text that is not valid UTF-8 is treated like a blank one: nothing changes and no error comes
    // back, so an empty result does not prove that a password was stored.
    if (!isValidUTF8(asBytes(password))) {
        return std::nullopt;
    }
    const std::string_view trimmed = trimmingWhiteSpace(password);
    if (trimmed.empty()) {
        return std::nullopt;
    }
    // The digest is made from the trimmed text because the store trims what a browser sends before
    // comparing it.
    const std::string storedText = UnattendedPasswordStore::makeStoredText(trimmed);
    std::optional<UnattendedPasswordError> failure;
    try {
        environment_.unattended.save(storedText);
    } catch (const UnattendedPasswordError& error) {
        failure = error;
    }
    // Set even when saving failed, and before the switch, whose setter mirrors the hash to the
    // store.
    cachedUnattendedHash_ = storedText;
    setUnattendedAccessEnabled(true);
    return failure;
}

std::optional<UnattendedPasswordError> PasswordManager::clearUnattendedPassword() {
    std::optional<UnattendedPasswordError> failure;
    try {
        environment_.unattended.remove();
    } catch (const UnattendedPasswordError& error) {
        failure = error;
    }
    // Dropped before the setter mirrors it. If the file could not be removed, a later start may
    // load the hash again, but the saved switch is then off.
    cachedUnattendedHash_.reset();
    setUnattendedAccessEnabled(false);
    return failure;
}

void PasswordManager::triggerLockoutFromStore(TimePoint until, int seconds) {
    lockoutUntil_ = until;
    isLockedOut_.set(true);
    lockoutRemainingSeconds_.set(seconds);
    // Clears the store's failure count but not the lock-out that has just begun, so the countdown
    // below stays valid.
    regenerateTemporaryPassword(false);
    stopCountdown();
    // The ticker belongs to the manager, so a strong pointer here would form a cycle and keep both
    // alive. The tick itself touches no manager state; it only posts, and the weak pointer is
    // locked on the main thread.
    std::function<void()> tick = [manager = weak_from_this(), postToMain = environment_.postToMain] {
        std::function<void()> step = [manager] {
            if (const std::shared_ptr<PasswordManager> owner = manager.lock()) {
                owner->countdownStep();
            }
        };
        postToMain(std::move(step));
    };
    lockoutTicker_ = environment_.startTicker(std::move(tick));
}

void PasswordManager::countdownStep() {
    // A step posted before the countdown was stopped can still arrive afterwards; the empty end
    // time turns it into a no-op.
    if (!lockoutUntil_) {
        return;
    }
    // Worked out afresh from the clock rather than counted down, so late or lost ticks add no
    // drift. Rounding up shows 1 while 0.2 s remain and reaches 0 only at the end time.
    const int seconds = static_cast<int>(
        std::ceil(std::chrono::duration<double>(*lockoutUntil_ - environment_.clock->wallNow()).count()));
    // Only the published state is cleared here; the store ends its own lock-out by its own clock
    // when it is next asked.
    if (seconds < 1) {
        isLockedOut_.set(false);
        lockoutRemainingSeconds_.set(0);
        lockoutUntil_.reset();
        stopCountdown();
        return;
    }
    lockoutRemainingSeconds_.set(seconds);
}

void PasswordManager::stopCountdown() {
    // Destroying the ticker is what stops it, and doing so when none runs is harmless.
    lockoutTicker_.reset();
}

} // namespace orvant
