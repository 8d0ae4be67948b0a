#pragma once

#include "platform/runtime/OrvantError.h"

#include <string>

namespace orvant {

enum class WebSocketChannelErrorCase { sendFailed, receiveFailed };

// What the network did to a real channel: an awaited send it did not take, or the read that ended the
// incoming stream. The text ends with the network's own.
class WebSocketChannelError : public OrvantError<WebSocketChannelError, WebSocketChannelErrorCase> {
public:
    static constexpr CaseTexts<Case, 2> texts{{"WebSocket send failed: ", "WebSocket receive failed: "}};

    static WebSocketChannelError sendFailed(const std::string& description) {
        return {Case::sendFailed, std::string(texts[Case::sendFailed]) + description};
    }
    static WebSocketChannelError receiveFailed(const std::string& description) {
        return {Case::receiveFailed, std::string(texts[Case::receiveFailed]) + description};
    }

private:
    using OrvantError::OrvantError;
};

} // namespace orvant
