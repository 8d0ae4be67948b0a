/*
 * Signs a small JSON payload with an HMAC key held in memory to make a grant, and later recomputes
 * that HMAC to judge a presented one. createGrant keeps no record of what it issues: the token
 * itself carries what verifyGrant needs, and just the consumed single-use grants are remembered.
 * One lock covers the key and those records; verifyGrant holds it from start to end, while
 * createGrant and revokeAllGrants take it just to copy or replace the key.
 */
#include "rendezvous/SessionGrantManager.h"

#include "rendezvous/WithoutBlanks.h"
#include "security/Base64.h"
#include "security/CryptoPrimitives.h"
#include "security/RandomUUID.h"
#include "security/SecureRandom.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <nlohmann/json.hpp>
#include <openssl/crypto.h>
#include <stdexcept>

namespace orvant {

namespace {

constexpr std::string_view prefix = "grant_";

SessionGrantManager::Key randomKey() {
    const Bytes random = secureRandom(32);
    SessionGrantManager::Key key{};
    std::copy(random.begin(), random.end(), key.begin());
    return key;
}

std::optional<std::int64_t> integerMember(const nlohmann::json& payload, const char* name) {
    const auto member = payload.find(name);
    if (member == payload.end() || !member->is_number_integer()) {
        return std::nullopt;
    }
    // The library keeps large non-negative integers as unsigned, and those above the signed range
    // are refused here: 18446744073709551615 would otherwise convert to -1.
    if (member->is_number_unsigned() &&
        member->get<std::uint64_t>() > std::numeric_limits<std::int64_t>::max()) {
        return std::nullopt;
    }
    return member->get<std::int64_t>();
}

// The pointer refers into `payload`, so it must not outlive that value; null stands for both a
// missing member and one of another type.
const std::string* stringMember(const nlohmann::json& payload, const char* name) {
    const auto member = payload.find(name);
    return member != payload.end() && member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
}

} // namespace

std::ostream& operator<<(std::ostream& out, const GrantVerificationResult& result) {
    // Indexed by the case's number, so the order here must follow that of the result's cases.
    static constexpr const char* names[] = {"valid", "expired", "invalidSignature", "alreadyUsed",
                                            "malformed"};
    out << names[static_cast<int>(result.resultCase())];
    if (result.isValid()) {
        out << "(" << result.grantID() << ", " << result.deviceID() << ")";
    }
    return out;
}

SessionGrantManager& SessionGrantManager::shared() {
    static SessionGrantManager instance;
    return instance;
}

SessionGrantManager::SessionGrantManager(std::optional<Key> customKey,
                                         std::shared_ptr<const runtime::Clock> clock)
    : clock_(std::move(clock))
    , signingKey_(customKey ? *customKey : randomKey()) {}

void SessionGrantManager::revokeAllGrants() {
    // Drawn before the key is touched: if the generator throws, the old key stays in force.
    Key key = randomKey();
    std::lock_guard guard(lock_);
    signingKey_ = key;
}

std::string SessionGrantManager::createGrant(std::string_view deviceID, double ttlSeconds,
                                             bool singleUse) const {
    if (!std::isfinite(ttlSeconds)) {
        throw std::invalid_argument("a grant's lifetime must be a finite number of seconds");
    }
    // Cutting the fraction shortens a lifetime by less than a second: 1000.7 + 900 gives 1900, and
    // verifyGrant refuses the grant once the clock is past 1900.0.
    const double expiry = std::trunc(runtime::secondsSince1970(clock_->wallNow()) + ttlSeconds);
    const double limit = static_cast<double>(std::numeric_limits<std::int64_t>::max());
    nlohmann::json payload = {
        {"exp", static_cast<std::int64_t>(std::clamp(expiry, -limit, limit))},
        {"gid", randomUUIDString()},
        {"id", withoutBlanks(deviceID)},
        {"single", singleUse},
    };
    std::string json;
    try {
        json = payload.dump();
    } catch (const nlohmann::json::exception&) {
        return {};
    }
    Key key;
    {
        // Copying the key keeps the HMAC outside the lock. A revocation just after the copy voids
        // the grant before it is returned.
        std::lock_guard guard(lock_);
        key = signingKey_;
    }
    const crypto::Digest mac = crypto::hmacSha256(key, asBytes(json));
    return std::string(prefix) + base64::encodeURL(asBytes(json)) + "." + base64::encodeURL(mac);
}

GrantVerificationResult SessionGrantManager::verifyGrant(std::string_view token,
                                                         std::string_view expectedDeviceID) {
    std::lock_guard guard(lock_);
    const double now = runtime::secondsSince1970(clock_->wallNow());
    // Runs before the token is looked at, so even malformed input cleans up. An entry goes when
    // its expiry is strictly below `now`, the same instant the expiry test below uses, so the
    // grant it stood for is refused there as expired.
    for (auto entry = grantExpirationTimes_.begin(); entry != grantExpirationTimes_.end();) {
        if (entry->second < now) {
            usedGrantIDs_.erase(entry->first);
            entry = grantExpirationTimes_.erase(entry);
        } else {
            ++entry;
        }
    }

    if (!token.starts_with(prefix)) {
        return GrantVerificationResult::malformed();
    }
    std::vector<std::string_view> pieces;
    // Empty pieces are skipped, so "A..B." reads as the two pieces A and B.
    for (std::string_view rest = token.substr(prefix.size()); !rest.empty();) {
        const std::size_t dot = rest.find('.');
        const std::string_view piece = rest.substr(0, dot);
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        rest = dot == std::string_view::npos ? std::string_view() : rest.substr(dot + 1);
    }
    if (pieces.size() != 2) {
        return GrantVerificationResult::malformed();
    }
    const std::optional<Bytes> payloadBytes = base64::decodeURL(pieces[0]);
    const std::optional<Bytes> signature = base64::decodeURL(pieces[1]);
    if (!payloadBytes || !signature) {
        return GrantVerificationResult::malformed();
    }
    const crypto::Digest expected = crypto::hmacSha256(signingKey_, *payloadBytes);
    // The length goes first because the comparison reads expected.size() bytes from both sides.
    if (signature->size() != expected.size() ||
        CRYPTO_memcmp(signature->data(), expected.data(), expected.size()) != 0) {
        return GrantVerificationResult::invalidSignature();
    }

    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so ends as malformed.
    const nlohmann::json payload = nlohmann::json::parse(*payloadBytes, nullptr, false);
    if (!payload.is_object()) {
        return GrantVerificationResult::malformed();
    }
    const std::string* grantID = stringMember(payload, "gid");
    const std::string* deviceID = stringMember(payload, "id");
    const std::optional<std::int64_t> expiry = integerMember(payload, "exp");
    if (grantID == nullptr || deviceID == nullptr || !expiry ||
        *deviceID != withoutBlanks(expectedDeviceID)) {
        return GrantVerificationResult::malformed();
    }
    if (now > static_cast<double>(*expiry)) {
        return GrantVerificationResult::expired();
    }
    // Just an explicit false makes a grant reusable; a missing or non-boolean "single" counts as
    // single-use.
    if (const auto single = payload.find("single");
        single != payload.end() && single->is_boolean() && !single->get<bool>()) {
        return GrantVerificationResult::valid(*grantID, *deviceID);
    }
    if (usedGrantIDs_.contains(*grantID)) {
        return GrantVerificationResult::alreadyUsed();
    }
    // The lookup above and this insertion share one lock, so of two concurrent checks the second
    // finds the ID. Both tables must get it: the sweep walks the times and erases from the IDs.
    usedGrantIDs_.insert(*grantID);
    grantExpirationTimes_[*grantID] = static_cast<double>(*expiry);
    return GrantVerificationResult::valid(*grantID, *deviceID);
}

} // namespace orvant
