#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>
#include <string_view>

namespace orvant {

enum class RendezvousErrorCase { relayRefused, senderRetired, transportFailed };

// Why a partner connection failed.
class RendezvousError : public OrvantError<RendezvousError, RendezvousErrorCase> {
public:
    static constexpr CaseTexts<Case, 3> texts{{
        "Unknown rendezvous error",
        "Relay sender retired: ",
        "Relay connection failed",
    }};
    using OrvantError::OrvantError;

    // The relay's "not found": its own message, or the case text when it gave none.
    static RendezvousError relayRefused(std::string_view message) {
        return RendezvousError(Case::relayRefused,
                               message.empty() ? std::string(texts[Case::relayRefused]) : std::string(message));
    }
    // The link's send queue retired with `reason` (a reason word).
    static RendezvousError senderRetired(std::string_view reason) {
        return RendezvousError(Case::senderRetired, tableTextWith(Case::senderRetired, reason));
    }
    // The link failed: the socket's own description.
    static RendezvousError transportFailed(std::string_view description) {
        return RendezvousError(Case::transportFailed, std::string(description));
    }
};

} // namespace orvant
