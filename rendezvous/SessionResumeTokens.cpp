/*
 * Issues random resume tokens and recognises them later by digest. create appends an entry and
 * hands out the only plain copy; verify first drops expired entries, then looks for the digest of
 * the trimmed text.
 */
#include "rendezvous/SessionResumeTokens.h"

#include "protocol/Bytes.h"
#include "protocol/UTF8.h"
#include "security/RandomUUID.h"
#include "security/WhiteSpace.h"

#include <algorithm>
#include <openssl/crypto.h>

namespace orvant {

SessionResumeTokens& SessionResumeTokens::shared() {
    static SessionResumeTokens instance;
    return instance;
}

SessionResumeTokens::SessionResumeTokens(std::shared_ptr<const runtime::Clock> clock)
    : clock_(std::move(clock)) {}

std::string SessionResumeTokens::create() {
    std::string token = randomUUIDString();
    token.erase(std::remove(token.begin(), token.end(), '-'), token.end());
    token.insert(0, prefix);
    // The digest covers the prefix too, so verify must hash the whole trimmed token.
    const Entry entry{crypto::sha256(asBytes(token)), clock_->wallNow() + lifetime};
    std::lock_guard guard(lock_);
    entries_.push_back(entry);
    return token;
}

bool SessionResumeTokens::verify(std::string_view text) {
    if (!isValidUTF8(asBytes(text))) {
        return false;
    }
    const std::string_view token = trimmingWhiteSpace(text);
    if (!token.starts_with(prefix)) {
        return false;
    }
    const crypto::Digest digest = crypto::sha256(asBytes(token));
    std::lock_guard guard(lock_);
    const runtime::Clock::WallTime now = clock_->wallNow();
    // A token is already refused at its exact expiry, 3600 seconds after it was made.
    std::erase_if(entries_, [now](const Entry& entry) { return entry.expiry <= now; });
    bool found = false;
    // No early exit on a match, so the time taken does not show where in the table the token
    // stands.
    for (const Entry& entry : entries_) {
        found |= CRYPTO_memcmp(entry.digest.data(), digest.data(), digest.size()) == 0;
    }
    return found;
}

void SessionResumeTokens::revokeAll() {
    std::lock_guard guard(lock_);
    entries_.clear();
}

} // namespace orvant
