/*
 * Builds the session errors, with one factory per case that fixes the case and its message
 * together. The message goes to the base class for what(), while the case and reason stay in
 * members for code that has to tell failures apart.
 */
#include "security/E2EESecurityError.h"

#include <utility>

namespace orvant {

// The strings are taken by value and moved, so the error owns its text.
E2EESecurityError::E2EESecurityError(Case kind, std::string text, std::string reason)
    : DescribedError(std::move(text))
    , kind_(kind)
    , reason_(std::move(reason)) {}

E2EESecurityError E2EESecurityError::decryptionFailed(std::string reason) {
    // The reason is used twice, in the message and on its own, so it is copied rather than moved.
    return {Case::decryptionFailed, "AES-256-GCM decryption failed: " + reason, reason};
}

E2EESecurityError E2EESecurityError::invalidKeyFormat() {
    return {Case::invalidKeyFormat, "Invalid ECDH P-256 public key format"};
}

E2EESecurityError E2EESecurityError::keyAgreementFailed() {
    return {Case::keyAgreementFailed, "ECDH key agreement calculation failed"};
}

E2EESecurityError E2EESecurityError::encryptionFailed() {
    return {Case::encryptionFailed, "AES-256-GCM encryption failed"};
}

E2EESecurityError E2EESecurityError::unauthenticated() {
    return {Case::unauthenticated, "E2EE session not established or unauthenticated"};
}

E2EESecurityError E2EESecurityError::sequenceViolation() {
    return {Case::sequenceViolation, "Packet sequence number out of order or replayed"};
}

E2EESecurityError E2EESecurityError::packetTooShort() {
    return {Case::packetTooShort, "E2EE packet length is too short"};
}

E2EESecurityError E2EESecurityError::invalidTag() {
    return {Case::invalidTag, "Invalid E2EE binary tag"};
}

E2EESecurityError E2EESecurityError::keyAgreementAlreadyCompleted() {
    return {Case::keyAgreementAlreadyCompleted, "E2EE key agreement was already completed for this session"};
}

} // namespace orvant
