/*
 * Defines the streaming failures as one exception type whose case tells callers what went wrong
 * and whose text is fixed per case or, for the encoder, built at the throw.
 */
#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

enum class ServerStreamingErrorCase {
    encoderFailed,
    mediaEndedBeforeBind,
    mediaConnectionTimedOut,
    mediaBindTimedOut,
    missingCodecConfiguration,
};

// Failures of native streaming and of media binding.
class ServerStreamingError : public OrvantError<ServerStreamingError, ServerStreamingErrorCase> {
public:
    // The texts follow the order of the enum, so a new case needs its text at the same position.
    // The first is blank because encoderFailed() builds its own.
    static constexpr CaseTexts<Case, 5> texts{{"", "media stream ended before bind token exchange",
                                               "media connection timed out", "media bind timed out",
                                               "missing codec configuration"}};

    static ServerStreamingError encoderFailed(const std::string& text) {
        return ServerStreamingError(Case::encoderFailed, "video encoder failed: " + text);
    }

    using OrvantError::OrvantError;
};

} // namespace orvant
