#pragma once

#include "protocol/ControlSequenceValidator.h"
#include "session/ControlFrameIO.h"

#include <stop_token>

namespace orvant {

// The frame discipline both handshake sides share.
namespace HandshakeChannel {

// The peer's next frame: its sequence number must exceed the last accepted one (the first frame's is
// taken as it is), and only then is its type compared with `expected`.
boost::asio::awaitable<ControlFrame> receive(ControlFrameIO& channel, ControlSequenceValidator& sequence,
                                             ControlMessageType expected, std::stop_token token);

// Sends one frame with flags 0; a stop requested before the send throws CancellationError instead.
boost::asio::awaitable<void> send(ControlFrameIO& channel, ControlMessageType type, std::uint32_t sequence,
                                  Bytes payload, std::stop_token token);

} // namespace HandshakeChannel

} // namespace orvant
