#pragma once

#include "platform/runtime/Clock.h"

#include <optional>
#include <string>
#include <string_view>

namespace orvant {

// A one-click connection token: a device ID, an optional password and a creation time in one URL-safe text,
//   "ov1_" + base64url(IV || Q XOR K) without padding,
// where IV is 4 random bytes, K = SHA-256(IV || keystreamLabel) repeats over the bytes of the query text
//   Q = "id=" + deviceID [+ "&pwd=" + password, every non-alphanumeric escaped] + "&ts=" + whole seconds.
// The host makes no such tokens (its links carry grants); the browser client decodes them by the same rules.
// The keystream hides the password from a glance, not from anyone who has the label.
class ConnectionToken {
public:
    // Shared with the browser client byte for byte.
    static constexpr std::string_view keystreamLabel = "orvant-one-click-token-keystream-v1.0";
    static_assert(keystreamLabel.size() == 37);

    // Keeps the device ID with every blank removed. An empty password is left out of the token.
    ConnectionToken(std::string_view deviceID, std::optional<std::string> password,
                    runtime::Clock::WallTime createdAt);

    const std::string& deviceID() const { return deviceID_; }
    const std::optional<std::string>& password() const { return password_; }
    runtime::Clock::WallTime createdAt() const { return createdAt_; }

    // Throws PasswordAuthenticationError::randomGenerationFailed when the generator fails.
    std::string encode() const;

    // Nothing for a text without the prefix (after trimming), bad base64url, 4 bytes or fewer, a Q that is
    // not UTF-8, or no "id" that holds more than blanks. Unknown keys are ignored and a repeated key's last
    // value counts; a "ts" that is no number leaves `createdAt` at `now`.
    static std::optional<ConnectionToken> decode(std::string_view text, runtime::Clock::WallTime now);

    friend bool operator==(const ConnectionToken&, const ConnectionToken&) = default;

private:
    std::string deviceID_;
    std::optional<std::string> password_;
    runtime::Clock::WallTime createdAt_;
};

} // namespace orvant
