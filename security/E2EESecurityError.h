/*
 * Defines the one error type for failures of the encrypted session, from key agreement to single
 * packets. Callers tell the failures apart by case, and the factories are the way to create them.
 * Only decryptionFailed carries further detail, which is both appended to its message and kept
 * separately.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

// Keep this order in step with the texts below.
enum class E2EESecurityErrorCase {
    decryptionFailed,
    invalidKeyFormat,
    keyAgreementFailed,
    encryptionFailed,
    unauthenticated,
    sequenceViolation,
    packetTooShort,
    invalidTag,
    keyAgreementAlreadyCompleted,
};

class E2EESecurityError : public OrvantError<E2EESecurityError, E2EESecurityErrorCase> {
public:
    // One text per enumerator, in the same order; adding a case means adding a text and raising
    // the count.
    static constexpr CaseTexts<Case, 9> texts{{
        "AES-256-GCM decryption failed: ", // followed by the reason
        "Invalid ECDH P-256 public key format",
        "ECDH key agreement calculation failed",
        "AES-256-GCM encryption failed",
        "E2EE session not established or unauthenticated",
        "Packet sequence number out of order or replayed",
        "E2EE packet length is too short",
        "Invalid E2EE binary tag",
        "E2EE key agreement was already completed for this session",
    }};

    static E2EESecurityError decryptionFailed(std::string reason) {
        // A string argument selects the private constructor below, whereas the other factories
        // pass a case to the inherited one.
        return E2EESecurityError(std::move(reason));
    }
    static E2EESecurityError invalidKeyFormat() { return E2EESecurityError(Case::invalidKeyFormat); }
    static E2EESecurityError keyAgreementFailed() { return E2EESecurityError(Case::keyAgreementFailed); }
    static E2EESecurityError encryptionFailed() { return E2EESecurityError(Case::encryptionFailed); }
    static E2EESecurityError unauthenticated() { return E2EESecurityError(Case::unauthenticated); }
    static E2EESecurityError sequenceViolation() { return E2EESecurityError(Case::sequenceViolation); }
    static E2EESecurityError packetTooShort() { return E2EESecurityError(Case::packetTooShort); }
    static E2EESecurityError invalidTag() { return E2EESecurityError(Case::invalidTag); }
    // A manager agrees on keys once: agreeing again would restart the counters and reuse nonces.
    static E2EESecurityError keyAgreementAlreadyCompleted() {
        return E2EESecurityError(Case::keyAgreementAlreadyCompleted);
    }

    // The underlying failure, for decryptionFailed.
    const std::string& reason() const { return reason_; }

private:
    using OrvantError::OrvantError;
    // The base is initialised before the member, so the reason is read for the message before it
    // is moved away. "authentication failure" gives "AES-256-GCM decryption failed: authentication
    // failure".
    explicit E2EESecurityError(std::string reason)
        : OrvantError(Case::decryptionFailed, tableTextWith(Case::decryptionFailed, reason))
        , reason_(std::move(reason)) {}

    // Empty for the other cases.
    std::string reason_;
};

} // namespace orvant
