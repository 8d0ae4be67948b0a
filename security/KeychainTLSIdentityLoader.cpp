/*
 * Finds no identity, whatever label it is given, and raises no error.
 */
#include "security/KeychainTLSIdentityLoader.h"

namespace orvant::KeychainTLSIdentityLoader {

std::optional<TLSIdentity> identity(std::string_view) {
    return std::nullopt;
}

} // namespace orvant::KeychainTLSIdentityLoader
