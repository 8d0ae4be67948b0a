#pragma once

#include "platform/runtime/Clock.h"
#include "rendezvous/GrantVerificationResult.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace orvant {

// Signed, expiring stand-ins for the session password, put into public links. A grant is
//   "grant_" + base64url(P) + "." + base64url(HMAC-SHA256(key, P)), both without padding,
// where P is the JSON payload with sorted keys and no blanks: {"exp":<int>,"gid":"<UUID>","id":"<nine
// digits>","single":<bool>}. The key lives only in this process's memory, so a restart voids every grant.
// Any thread may create and verify; a single-use grant is accepted exactly once, even by concurrent checks.
class SessionGrantManager {
public:
    using Key = std::array<std::uint8_t, 32>;

    // Every grant link the host makes lives this long.
    static constexpr double defaultTTL = 900;

    // The process's manager, with a random key.
    static SessionGrantManager& shared();

    // `customKey`, or a new random one. Throws PasswordAuthenticationError::randomGenerationFailed when the
    // generator fails.
    explicit SessionGrantManager(
        std::optional<Key> customKey = std::nullopt,
        std::shared_ptr<const runtime::Clock> clock = runtime::Clock::sharedSystem());

    // A grant for `deviceID` (blanks removed) that expires at the whole part of now + `ttlSeconds` (finite;
    // std::invalid_argument otherwise); the empty text when the payload cannot be written (a device ID that
    // is not UTF-8). Throws PasswordAuthenticationError::randomGenerationFailed when no grant ID can be
    // drawn.
    std::string createGrant(std::string_view deviceID, double ttlSeconds, bool singleUse) const;

    // Checks in this order: prefix and two non-empty pieces, both base64url (else malformed); the MAC, in
    // constant time (invalidSignature); the payload's "gid", "id" (strings) and "exp" (integer) (malformed);
    // "id" equal to `expectedDeviceID` with blanks removed (malformed, nothing consumed); now not later than
    // "exp" (expired); then a grant whose "single" is not false is consumed (alreadyUsed the next time).
    GrantVerificationResult verifyGrant(std::string_view token, std::string_view expectedDeviceID);

    // A new random key: every grant made before is refused as invalidSignature from now on.
    void revokeAllGrants();

private:
    std::shared_ptr<const runtime::Clock> clock_;
    // Guards the signing key and the bookkeeping of consumed single-use grants, kept until their expiry.
    mutable std::mutex lock_;
    Key signingKey_;
    std::set<std::string, std::less<>> usedGrantIDs_;
    std::map<std::string, double, std::less<>> grantExpirationTimes_;
};

} // namespace orvant
