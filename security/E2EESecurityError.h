#pragma once

#include "security/DescribedError.h"

#include <string>

namespace orvant {

class E2EESecurityError : public DescribedError {
public:
    enum class Case {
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

    static E2EESecurityError decryptionFailed(std::string reason);
    static E2EESecurityError invalidKeyFormat();
    static E2EESecurityError keyAgreementFailed();
    static E2EESecurityError encryptionFailed();
    static E2EESecurityError unauthenticated();
    static E2EESecurityError sequenceViolation();
    static E2EESecurityError packetTooShort();
    static E2EESecurityError invalidTag();
    // A manager agrees on keys once: agreeing again would restart the counters and reuse nonces.
    static E2EESecurityError keyAgreementAlreadyCompleted();

    Case kind() const { return kind_; }
    // The underlying failure, for decryptionFailed.
    const std::string& reason() const { return reason_; }

    friend bool operator==(const E2EESecurityError& a, const E2EESecurityError& b) {
        return a.kind_ == b.kind_ && a.reason_ == b.reason_;
    }

private:
    E2EESecurityError(Case kind, std::string text, std::string reason = {});

    Case kind_;
    std::string reason_;
};

} // namespace orvant
