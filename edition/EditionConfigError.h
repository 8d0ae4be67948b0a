/*
 * Declares the reasons for refusing an edition setting and the exception type that carries one of
 * them, with a fixed text for each.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

namespace orvant {

enum class EditionConfigErrorCase {
    invalidURL,
    invalidSiteURL,
    invalidSupportAddress,
    invalidRendezvousServerURL,
    invalidRelayProofLabel,
    unknownLanguageCode,
};

// Why an edition setting was refused; each case has one fixed English text.
class EditionConfigError : public OrvantError<EditionConfigError, EditionConfigErrorCase> {
public:
    // Listed in the enumeration's order, six texts for six cases; a new case needs its text at the
    // same position and a larger count.
    static constexpr CaseTexts<Case, 6> texts{{
        "not an absolute URL",
        "a public site must be an https URL with the root path",
        "a support address must be a single e-mail address",
        "a relay node must be a wss URL with the path /ws",
        "a relay proof label must be 21 printable ASCII characters ending in |",
        "the language code names no interface language",
    }};
    using OrvantError::OrvantError;
};

} // namespace orvant
