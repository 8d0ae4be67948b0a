#pragma once

#include "platform/runtime/Clock.h"
#include "security/CryptoPrimitives.h"

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace orvant {

// The resume tokens handed to browsers after a login, so that a browser that lost its connection comes back
// without the (possibly rotated) password: "rt_" + the 32 upper-case hexadecimal digits of a random UUID,
// valid for any number of checks during one hour, kept in memory only. Any thread may call; one lock guards
// the table, taken after the credential store's lock where both are held.
//
// The table holds the tokens' SHA-256 digests, compared in constant time, so neither the memory nor the
// time a check takes gives a token away.
class SessionResumeTokens {
public:
    static constexpr std::string_view prefix = "rt_";
    static constexpr std::chrono::seconds lifetime{3600};

    // The process's table.
    static SessionResumeTokens& shared();

    explicit SessionResumeTokens(
        std::shared_ptr<const runtime::Clock> clock = runtime::Clock::sharedSystem());

    // A new token, valid for `lifetime` from now. Throws PasswordAuthenticationError::randomGenerationFailed
    // when the generator fails.
    std::string create();
    // Whether `text`, trimmed of white space at both ends, is a token of this table that has not expired;
    // case matters. Expired tokens are forgotten here.
    bool verify(std::string_view text);
    void revokeAll();

private:
    struct Entry {
        crypto::Digest digest;
        runtime::Clock::WallTime expiry;
    };

    std::shared_ptr<const runtime::Clock> clock_;
    std::mutex lock_;
    std::vector<Entry> entries_;
};

} // namespace orvant
