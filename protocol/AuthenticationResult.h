#pragma once

#include "protocol/Bytes.h"

namespace orvant {

// The host's verdict on the proof, with the delay before a viewer may try again.
class AuthenticationResult {
public:
    AuthenticationResult(bool accepted, std::uint32_t retryAfterMilliseconds)
        : accepted_(accepted)
        , retryAfterMilliseconds_(retryAfterMilliseconds) {}

    bool accepted() const noexcept { return accepted_; }
    std::uint32_t retryAfterMilliseconds() const noexcept { return retryAfterMilliseconds_; }

    Bytes encodeTLV() const;
    static AuthenticationResult decodeTLV(ByteView body);

    friend bool operator==(const AuthenticationResult&, const AuthenticationResult&) = default;

private:
    bool accepted_;
    std::uint32_t retryAfterMilliseconds_;
};

} // namespace orvant
