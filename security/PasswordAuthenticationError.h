#pragma once

#include "security/DescribedError.h"

#include <cstdint>

namespace orvant {

// Failures of the password proof. Shows its case name (and status), no text of its own.
class PasswordAuthenticationError : public DescribedError {
public:
    enum class Case { randomGenerationFailed, challengeConsumed, proofRejected };

    static PasswordAuthenticationError randomGenerationFailed(std::int32_t status);
    static PasswordAuthenticationError challengeConsumed();
    static PasswordAuthenticationError proofRejected();

    Case kind() const { return kind_; }
    // The random source's status, for randomGenerationFailed.
    std::int32_t status() const { return status_; }

    friend bool operator==(const PasswordAuthenticationError& a, const PasswordAuthenticationError& b) {
        return a.kind_ == b.kind_ && a.status_ == b.status_;
    }

private:
    PasswordAuthenticationError(Case kind, std::string text, std::int32_t status = 0);

    Case kind_;
    std::int32_t status_;
};

} // namespace orvant
