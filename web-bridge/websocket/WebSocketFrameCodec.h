#pragma once

#include "protocol/Bytes.h"
#include "web-bridge/http/WebServerLimits.h"
#include "web-bridge/websocket/WebSocketMessage.h"
#include "web-bridge/websocket/WebSocketOpcode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The server side of RFC 6455 framing. Server frames are single, unfragmented and unmasked; client frames
// must be masked, are reassembled from fragments and are handed up as whole messages, control frames
// included (the caller answers pings). Reserved bits are ignored and a close frame's payload is dropped.
// Stateless: what must survive between two reads is the caller's.
namespace orvant::WebSocketFrameCodec {

// One complete server frame: FIN, the opcode, the length in its shortest form, the payload.
Bytes encode(WebSocketOpcode opcode, ByteView payload);
Bytes encodeText(std::string_view text);
Bytes encodeBinary(ByteView payload);
// The head of such a frame alone, for a payload that is sent behind it without being copied.
Bytes encodeHead(WebSocketOpcode opcode, std::uint64_t payloadLength);

// The Sec-WebSocket-Accept value for a client's Sec-WebSocket-Key (white space around it ignored).
std::string computeAcceptKey(std::string_view clientKey);

// Consumes every complete frame at the front of `buffer` and returns the messages they complete, in
// order. A control frame's declared length is checked against WebServerLimits' control cap before
// `payloadLimit`. A partial frame stays in the buffer; a message fragmented across frames is gathered in
// `fragmentedOpcode` and `fragmentedPayload`, which live as long as the connection. Throws
// WebSocketFrameError at the first bad frame, leaving the frames before it consumed and the rest in
// place. `payloadLimit` caps a frame's declared length and a fragmented message's gathered length.
std::vector<WebSocketMessage> decodeClientFrames(Bytes& buffer, std::optional<WebSocketOpcode>& fragmentedOpcode,
                                                 Bytes& fragmentedPayload,
                                                 std::uint64_t payloadLimit = WebServerLimits().maximumPayloadBytes());
// The same with a fresh fragmentation state for this one call.
std::vector<WebSocketMessage> decodeClientFrames(Bytes& buffer);

} // namespace orvant::WebSocketFrameCodec
