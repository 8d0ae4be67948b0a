#pragma once

#include "server-core/capture/ServerCaptureError.h"
#include "video/EncodedAccessUnit.h"
#include "video/H264Encoder.h"
#include "video/VideoEncoderError.h"

#include <optional>
#include <string>
#include <variant>

namespace orvant {

// The failure that ends a capture's results: the encoder's, or the capture's own (it stopped by itself).
struct CaptureFailure {
    std::variant<VideoEncoderError, ServerCaptureError> cause;

    // The text viewers and logs show.
    std::string description() const {
        return std::visit([](const auto& error) { return std::string(error.description()); }, cause);
    }
    friend bool operator==(const CaptureFailure&, const CaptureFailure&) = default;
};

// What a capture pipeline hands its consumer for each frame: the encoded access unit, or the failure
// after which nothing of this capture is worth showing.
using CaptureResult = std::variant<EncodedAccessUnit, CaptureFailure>;

// The encoder's output as a capture result; none for a frame the encoder dropped to keep up
// (encodeFailed with status 0), which no viewer needs to hear of.
inline std::optional<CaptureResult> captureResultOf(EncoderOutput output) {
    if (auto* unit = std::get_if<EncodedAccessUnit>(&output))
        return CaptureResult(std::move(*unit));
    auto& error = std::get<VideoEncoderError>(output);
    if (error.errorCase() == VideoEncoderError::Case::encodeFailed && error.status() == 0)
        return std::nullopt;
    return CaptureResult(CaptureFailure{std::move(error)});
}

} // namespace orvant
