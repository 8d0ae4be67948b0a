/*
 * Defines the failures of the password proof as one exception class over a table of case names.
 * Two factories pass just a case, while randomGenerationFailed() goes through a private
 * constructor that adds the status to the text and keeps it.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <cstdint>
#include <string>

namespace orvant {

enum class PasswordAuthenticationErrorCase { randomGenerationFailed, challengeConsumed, proofRejected };

// Failures of the password proof. Shows its case name (and status), no text of its own.
class PasswordAuthenticationError
    : public OrvantError<PasswordAuthenticationError, PasswordAuthenticationErrorCase> {
public:
    // In the order of the enumerators; keep the two lists in step.
    static constexpr CaseTexts<Case, 3> texts{
        {"randomGenerationFailed", "challengeConsumed", "proofRejected"}};

    static PasswordAuthenticationError randomGenerationFailed(std::int32_t status) {
        return PasswordAuthenticationError(status);
    }
    static PasswordAuthenticationError challengeConsumed() {
        return PasswordAuthenticationError(Case::challengeConsumed);
    }
    static PasswordAuthenticationError proofRejected() {
        return PasswordAuthenticationError(Case::proofRejected);
    }

    // The random source's status, for randomGenerationFailed.
    std::int32_t status() const { return status_; }

private:
    using OrvantError::OrvantError;
    // Taking a status alone fixes the case. An enum class does not convert to an integer, so a
    // call that passes a case cannot land here.
    explicit PasswordAuthenticationError(std::int32_t status)
        : OrvantError(Case::randomGenerationFailed,
                      tableTextWith(Case::randomGenerationFailed, "(" + std::to_string(status) + ")"))
        , status_(status) {}

    // Stays 0 for the cases built without a status.
    std::int32_t status_ = 0;
};

} // namespace orvant
