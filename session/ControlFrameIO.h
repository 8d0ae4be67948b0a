#pragma once

#include "platform/runtime/OrvantError.h"
#include "protocol/ControlFrame.h"

#include <boost/asio/awaitable.hpp>
#include <stop_token>

namespace orvant {

enum class ControlFrameIOErrorCase { endOfStream };

// The control frame stream ended without an error.
class ControlFrameIOError : public OrvantError<ControlFrameIOError, ControlFrameIOErrorCase> {
public:
    static constexpr CaseTexts<Case, 1> texts{{"endOfStream"}};
    using OrvantError::OrvantError;
};

// The narrow channel the session layer exchanges control frames through: send one, receive the next.
class ControlFrameIO {
public:
    virtual ~ControlFrameIO() = default;

    virtual boost::asio::awaitable<void> send(ControlFrame frame) = 0;
    // The next frame; ControlFrameIOError::endOfStream at a clean end, the channel's error otherwise.
    virtual boost::asio::awaitable<ControlFrame> receive(std::stop_token token = {}) = 0;
};

} // namespace orvant
