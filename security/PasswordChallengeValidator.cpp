/*
 * Allows one answer to a challenge and leaves the judgement of it to
 * PasswordAuthentication::verify().
 */
#include "security/PasswordChallengeValidator.h"

#include "security/PasswordAuthentication.h"
#include "security/PasswordAuthenticationError.h"

namespace orvant {

void PasswordChallengeValidator::accept(const AuthenticationResponse& response) {
    if (consumed_) {
        throw PasswordAuthenticationError::challengeConsumed();
    }
    // Set before the check, so a wrong proof also spends the challenge and cannot be followed by
    // another guess.
    consumed_ = true;
    if (!PasswordAuthentication::verify(response, challenge_, verifier_)) {
        throw PasswordAuthenticationError::proofRejected();
    }
}

} // namespace orvant
