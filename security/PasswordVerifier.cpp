#include "security/PasswordVerifier.h"

#include "security/PBKDF2.h"
#include "security/SecureRandom.h"

#include <utility>

namespace orvant {

namespace {

bool iterationsInBounds(std::uint32_t iterations) {
    return iterations >= 1 && iterations <= PasswordVerifier::maximumIterations;
}

} // namespace

PasswordVerifier::PasswordVerifier(Bytes salt, std::uint32_t iterations, ByteView derivedKey)
    : salt_(std::move(salt))
    , iterations_(iterations)
    , derivedKey_(derivedKey.begin(), derivedKey.end()) {
    if (salt_.size() != saltByteCount || !iterationsInBounds(iterations_) ||
        derivedKey_.size() != static_cast<std::size_t>(derivedKeyByteCount)) {
        throw PBKDF2Error::invalidParameters();
    }
}

PasswordVerifier PasswordVerifier::create(std::string_view password, std::uint32_t iterations) {
    // A count above the bound would be refused by the constructor anyway, but only after a derivation that
    // can take hours.
    if (!iterationsInBounds(iterations)) {
        throw PBKDF2Error::invalidParameters();
    }
    Bytes salt = secureRandom(saltByteCount);
    SecretBytes key = PBKDF2::deriveSHA256(asBytes(password), salt, iterations, derivedKeyByteCount);
    return PasswordVerifier(std::move(salt), iterations, key);
}

} // namespace orvant
