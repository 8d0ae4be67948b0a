/*
 * Turns the case held by an edition setting error into its text, a string literal that stays valid
 * after the exception is gone.
 */
#include "edition/EditionConfigError.h"

namespace orvant {

const char* EditionConfigError::what() const noexcept {
    switch (errorCase_) {
    case Case::invalidURL:
        return "not an absolute URL";
    case Case::invalidSiteURL:
        return "a public site must be an https URL with the root path";
    case Case::invalidSupportAddress:
        return "a support address must be a single e-mail address";
    case Case::invalidRendezvousServerURL:
        return "a relay node must be a wss URL with the path /ws";
    case Case::invalidRelayProofLabel:
        return "a relay proof label must be 21 printable ASCII characters ending in |";
    case Case::unknownLanguageCode:
        return "the language code names no interface language";
    }
    // Reached only if the stored value matches no enumerator. The switch has no default.
    return "invalid edition setting";
}

} // namespace orvant
