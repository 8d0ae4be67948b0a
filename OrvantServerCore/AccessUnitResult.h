#pragma once

#include "OrvantServerCore/ServerCaptureError.h"
#include "video/EncodedAccessUnit.h"
#include "video/VideoEncoderError.h"

#include <string>
#include <variant>

namespace orvant {

// What a capture pipeline hands out for each encoded frame: the access unit, the encoder's failure for
// that frame (encodeFailed with status 0 is a frame the encoder dropped to keep up, not a broken stream),
// or the capture's own failure (the capture stopped by itself: nothing follows).
using AccessUnitResult = std::variant<EncodedAccessUnit, VideoEncoderError, ServerCaptureError>;

inline bool isFailure(const AccessUnitResult& result) {
    return !std::holds_alternative<EncodedAccessUnit>(result);
}

// The failure's text; empty for an access unit.
inline std::string failureDescription(const AccessUnitResult& result) {
    if (const auto* encoder = std::get_if<VideoEncoderError>(&result)) {
        return encoder->what();
    }
    if (const auto* capture = std::get_if<ServerCaptureError>(&result)) {
        return capture->description();
    }
    return {};
}

} // namespace orvant
