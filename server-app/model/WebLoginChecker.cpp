/*
 * Decides whether a text sent by a browser opens a session, and words the refusal when it does
 * not. A text passes through the stages of `check` in a fixed order, and the first stage that can
 * decide returns. Only the verifier is guarded by this class's lock; the grants and failed
 * attempts live in the shared objects reached through `dependencies_`. Those are held by reference
 * and must outlive the checker.
 */
#include "server-app/model/WebLoginChecker.h"

#include "edition/AppEditionConfig.h"
#include "protocol/ConstantTime.h"
#include "protocol/UTF8.h"
#include "rendezvous/DeviceID.h"
#include "security/PBKDF2.h"
#include "security/WhiteSpace.h"

namespace orvant {

WebLoginChecker::Dependencies WebLoginChecker::Dependencies::system() {
    return Dependencies{AppEditionConfig::current().edition(), PasswordAuthStore::shared(),
                        SessionGrantManager::shared(), [] {
                            return DeviceID::current().plainString();
                        }};
}

// Initialisation of a local static is thread-safe, so concurrent first calls make one checker. It
// takes the edition at that moment, so the edition must be set before the first call.
WebLoginChecker& WebLoginChecker::shared() {
    static WebLoginChecker checker(Dependencies::system());
    return checker;
}

WebLoginChecker::WebLoginChecker(Dependencies dependencies)
    : dependencies_(std::move(dependencies)) {}

std::string WebLoginChecker::text(std::string_view english, std::string_view russian) const {
    return std::string(dependencies_.edition == LicensingEdition::ru ? russian : english);
}

// A check already under way keeps the copy it took; the new verifier applies to checks that read
// it afterwards.
void WebLoginChecker::updateVerifier(const std::optional<PasswordVerifier>& verifier) {
    if (!verifier) {
        return;
    }
    std::lock_guard lock(authLock_);
    verifier_ = verifier;
}

std::optional<PasswordVerifier> WebLoginChecker::verifier() const {
    std::lock_guard lock(authLock_);
    return verifier_;
}

bool WebLoginChecker::matchesVerifier(std::string_view trimmed) const {
    // Works on a copy, so the slow key derivation runs without the lock and neither other checks
    // nor `updateVerifier` wait for it.
    auto verifier = this->verifier();
    if (!verifier || trimmed.empty()) {
        return false;
    }
    try {
        auto key = PBKDF2::deriveSHA256(asBytes(trimmed), verifier->salt(), verifier->iterations(),
                                        PasswordVerifier::derivedKeyByteCount);
        // Compares in constant time, so the duration does not tell how many leading bytes agree.
        return constantTimeEquals(key, verifier->derivedKey());
    } catch (const std::exception&) {
        // A derivation that fails counts as no match, and `check` goes on to the credential store.
        return false;
    }
}

WebLoginResult WebLoginChecker::check(std::string_view received) {
    auto failure = [](std::string message) {
        return WebLoginResult{false, std::move(message)};
    };
    // A text that is not UTF-8 can be no credential of ours; it is counted like any other wrong one below.
    std::string_view trimmed = isValidUTF8(asBytes(received)) ? trimmingWhiteSpace(received) : received;
    // Blank input is refused here and never reaches the store, so it costs no attempt.
    if (trimmed.empty()) {
        return failure(text("Password cannot be empty", "Пароль не может быть пустым"));
    }

    // Grants are checked before the lock-out and never counted: a valid one opens a locked host.
    if (trimmed.starts_with("grant_")) {
        // Each case below returns, so a refused grant is not tried as a password afterwards.
        auto result = dependencies_.grants.verifyGrant(trimmed, dependencies_.deviceID());
        switch (result.resultCase()) {
        case GrantVerificationResult::Case::valid:
            dependencies_.store.resetFailedAttemptsDirect();
            return WebLoginResult{true, std::nullopt};
        case GrantVerificationResult::Case::expired:
            return failure(text("Session link has expired (15m TTL). Please request a new link.",
                                "Срок действия одноразовой ссылки истек (15 мин). Запросите новую ссылку у "
                                "владельца компьютера."));
        case GrantVerificationResult::Case::invalidSignature:
            return failure(text("Invalid session grant signature.", "Недействительная цифровая подпись ссылки."));
        case GrantVerificationResult::Case::alreadyUsed:
            return failure(text("This one-time session link has already been used.",
                                "Эта одноразовая ссылка уже была использована."));
        case GrantVerificationResult::Case::malformed:
            return failure(text("Malformed session grant.", "Неверный формат ссылки доступа."));
        }
    }

    // Tested before the derivation: while the lock-out lasts, even the right permanent password is
    // refused, and no PBKDF2 work is spent on guesses.
    if (dependencies_.store.isLockedOut()) {
        return failure(loginLockedText(dependencies_.edition, dependencies_.store.lockoutRemainingSeconds()));
    }

    // Must come before the store, which does not know this password here and would count it as a
    // wrong attempt.
    if (matchesVerifier(trimmed)) {
        dependencies_.store.resetFailedAttemptsDirect();
        return WebLoginResult{true, std::nullopt};
    }

    // The store gets the text as received, whereas the verifier was given the trimmed one.
    auto result = dependencies_.store.verifyPassword(received);
    switch (result.resultCase()) {
    case PasswordVerificationResult::Case::success:
        return WebLoginResult{true, std::nullopt};
    case PasswordVerificationResult::Case::invalidPassword: {
        auto remaining = std::to_string(result.remainingAttempts());
        return failure(text("Invalid password or PIN. Remaining attempts: " + remaining,
                            "Неверный пароль или PIN. Осталось попыток: " + remaining));
    }
    case PasswordVerificationResult::Case::lockedOut:
        return failure(loginLockedText(dependencies_.edition, result.remainingSeconds()));
    }
    // Reached only if the result is none of the cases above; the answer is then a refusal, not a
    // login.
    return failure(loginLockedText(dependencies_.edition, 1));
}

} // namespace orvant
