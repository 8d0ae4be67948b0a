#pragma once

#include "security/TLSIdentity.h"

#include <optional>
#include <string_view>

namespace orvant::KeychainTLSIdentityLoader {

// Identities never come from a keychain; the servers' identity is PKCS12TLSIdentityLoader's.
std::optional<TLSIdentity> identity(std::string_view label);

} // namespace orvant::KeychainTLSIdentityLoader
