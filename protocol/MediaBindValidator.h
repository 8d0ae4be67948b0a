#pragma once

#include "protocol/MediaBindValidationError.h"
#include "protocol/MediaPacket.h"
#include "protocol/MediaSessionBinding.h"

namespace orvant {

// Single-use check of a media connection's first packet against the session's binding.
class MediaBindValidator {
public:
    explicit MediaBindValidator(MediaSessionBinding expected)
        : expected_(std::move(expected)) {}

    // Raises MediaBindValidationError; a failed check changes nothing, a successful one consumes the token.
    void accept(const MediaPacket& packet);

    bool tokenConsumed() const noexcept { return tokenConsumed_; }

private:
    MediaSessionBinding expected_;
    bool tokenConsumed_ = false;
};

} // namespace orvant
