#include "security/PasswordVerifier.h"

#include "security/PBKDF2.h"
#include "security/SecureRandom.h"

#include <utility>

namespace orvant {

PasswordVerifier::PasswordVerifier(Bytes salt, std::uint32_t iterations, Bytes derivedKey)
    : salt_(std::move(salt))
    , iterations_(iterations)
    , derivedKey_(std::move(derivedKey)) {
    if (salt_.size() != saltByteCount || iterations_ < 1 || iterations_ > maximumIterations ||
        derivedKey_.size() != static_cast<std::size_t>(derivedKeyByteCount)) {
        throw PBKDF2Error::invalidParameters();
    }
}

PasswordVerifier PasswordVerifier::create(std::string_view password, std::uint32_t iterations) {
    Bytes salt = secureRandom(saltByteCount);
    Bytes key = PBKDF2::deriveSHA256(asBytes(password), salt, iterations, derivedKeyByteCount);
    return PasswordVerifier(std::move(salt), iterations, std::move(key));
}

} // namespace orvant
