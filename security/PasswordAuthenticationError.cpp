/*
 * Builds the password proof's exceptions, whose texts are the bare case names so that they read
 * the same in a log as in the code.
 */
#include "security/PasswordAuthenticationError.h"

#include <utility>

namespace orvant {

PasswordAuthenticationError::PasswordAuthenticationError(Case kind, std::string text, std::int32_t status)
    : DescribedError(std::move(text))
    , kind_(kind)
    , status_(status) {}

PasswordAuthenticationError PasswordAuthenticationError::randomGenerationFailed(std::int32_t status) {
    // The status follows in brackets: 0 gives "randomGenerationFailed(0)".
    return {Case::randomGenerationFailed, "randomGenerationFailed(" + std::to_string(status) + ")", status};
}

PasswordAuthenticationError PasswordAuthenticationError::challengeConsumed() {
    return {Case::challengeConsumed, "challengeConsumed"};
}

PasswordAuthenticationError PasswordAuthenticationError::proofRejected() {
    return {Case::proofRejected, "proofRejected"};
}

} // namespace orvant
