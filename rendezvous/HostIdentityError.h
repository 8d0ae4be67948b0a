#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>
#include <string_view>

namespace orvant {

enum class HostIdentityErrorCase { signatureFailed, unreadableKeyFile, keyNotStored };

// Why the host identity key could not be used. A key file that exists but cannot be read is reported, never
// replaced, so that an I/O hiccup cannot change the host's identity; the next call tries again.
class HostIdentityError : public OrvantError<HostIdentityError, HostIdentityErrorCase> {
public:
    static constexpr CaseTexts<Case, 3> texts{{
        "Failed to create Ed25519 signature",
        "Host identity key file cannot be read",
        "Host identity key could not be stored",
    }};

    using OrvantError::OrvantError;

    // The text above, ": " and the system's reason.
    static HostIdentityError unreadableKeyFile(std::string_view reason) {
        return HostIdentityError(Case::unreadableKeyFile, withReason(Case::unreadableKeyFile, reason));
    }
    static HostIdentityError keyNotStored(std::string_view reason) {
        return HostIdentityError(Case::keyNotStored, withReason(Case::keyNotStored, reason));
    }

private:
    static std::string withReason(Case errorCase, std::string_view reason) {
        return std::string(texts[errorCase]) + ": " + std::string(reason);
    }
};

} // namespace orvant
