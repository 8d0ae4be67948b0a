#pragma once

#include "platform/network/WebSocketTask.h"

namespace orvant {

// The socket as a relay send queue sees it.
class RelaySendTransport {
public:
    virtual ~RelaySendTransport() = default;
    // The socket still exists and runs.
    virtual bool isRunning() const = 0;
    // Sends one message; the completion runs once, later, with the failure if any.
    virtual void send(WebSocketTaskMessage message, WebSocketTask::SendCompletion completion) = 0;
    // Closes the socket at once when it is running or not yet started.
    virtual void cancel() = 0;
};

} // namespace orvant
