#pragma once

#include "platform/network/WebSocketTaskError.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace orvant {

// One message of a WebSocket: a text frame or a binary frame.
using WebSocketTaskMessage = std::variant<std::string, std::vector<std::uint8_t>>;

inline std::size_t byteCount(const WebSocketTaskMessage& message) {
    return std::visit([](const auto& content) { return content.size(); }, message);
}

// A client WebSocket to one server, made by a WebSocketClientSession. Nothing happens before resume().
// Sends and receives may be issued at once: they wait for the connection. Every completion runs on the
// task's own strand, one at a time and never inline from the call that asked for it, so the messages of
// one task are handled in arrival order. Every operation may be called from any thread.
class WebSocketTask {
public:
    enum class State { suspended, running, canceling, completed };

    using SendCompletion = std::function<void(std::optional<WebSocketTaskError>)>;
    // The message, or the error that ended the task.
    using ReceiveCompletion = std::function<void(std::variant<WebSocketTaskMessage, WebSocketTaskError>)>;

    virtual ~WebSocketTask() = default;

    virtual State state() const = 0;
    // The host of the URL the task was made for.
    virtual const std::string& host() const = 0;

    // Starts connecting: TCP, TLS with the server's certificate verified, then the WebSocket upgrade.
    virtual void resume() = 0;
    // Sends one message; sends go out in call order. The completion reports a failure, or that the task
    // ended before the message went out.
    virtual void send(WebSocketTaskMessage message, SendCompletion completion) = 0;
    // Delivers the next message, or the error that ended the task.
    virtual void receive(ReceiveCompletion completion) = 0;
    // With a close code: the close frame goes out behind the sends already issued, then the connection
    // closes. Without one: the connection closes at once. Pending operations fail with `cancelled`.
    // Does nothing once the task is cancelling or completed.
    virtual void cancel(std::optional<std::uint16_t> closeCode = std::nullopt) = 0;
};

} // namespace orvant
