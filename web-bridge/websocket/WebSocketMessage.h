#pragma once

#include "protocol/Bytes.h"

#include <string>
#include <utility>

namespace orvant {

// One whole message received from a browser. Two messages are equal when their kind and payload are; the
// payload of a close frame is not kept.
class WebSocketMessage {
public:
    enum class Kind { text, binary, ping, pong, close };

    static WebSocketMessage text(std::string text) { return {Kind::text, std::move(text), {}}; }
    static WebSocketMessage binary(Bytes payload) { return {Kind::binary, {}, std::move(payload)}; }
    static WebSocketMessage ping(Bytes payload) { return {Kind::ping, {}, std::move(payload)}; }
    static WebSocketMessage pong(Bytes payload) { return {Kind::pong, {}, std::move(payload)}; }
    static WebSocketMessage close() { return {Kind::close, {}, {}}; }

    Kind kind() const { return kind_; }
    // The text of a text message; empty for the other kinds.
    const std::string& string() const { return text_; }
    // The payload of a binary, ping or pong message; empty for the other kinds.
    const Bytes& payload() const { return payload_; }
    Bytes takePayload() { return std::move(payload_); }

    friend bool operator==(const WebSocketMessage&, const WebSocketMessage&) = default;

private:
    WebSocketMessage(Kind kind, std::string text, Bytes payload)
        : kind_(kind)
        , text_(std::move(text))
        , payload_(std::move(payload)) {}

    Kind kind_;
    std::string text_;
    Bytes payload_;
};

} // namespace orvant
