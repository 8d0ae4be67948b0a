#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The web server's fuzz targets.

// Input: 1 byte chunking seed, then what a browser sends before its request is routed. Fed to the head
// reader in seeded pieces and whole: both must agree on the head and what follows it. A head that parses
// must hold no control character in its target, a path that begins its target, and a Host value that, once
// accepted, reads back from its own text.
void httpHead(ByteView input);
// Input: 1 byte chunking seed, 1 byte choosing the payload limit, then client frames. Decoded in seeded
// pieces and whole, with the fragmentation state kept across pieces: both runs must agree on the messages,
// the bytes left over and the error.
void webSocketFrames(ByteView input);
// A LAN scan answer; whatever decodes must encode and decode back to itself.
void probeMetadata(ByteView input);
// A browser session's text message, read field by field as the session loop reads it, and the input it
// stands for. It parses exactly when it is a JSON object with a string "type"; a field reads only as its
// own JSON type; bounded integers stay within their bounds; pointer, scroll and key events survive the
// native wire's coding; typed text comes back from its keys.
void browserMessage(ByteView input);

inline constexpr Target webBridgeTargets[] = {
    {"http-head", httpHead},
    {"websocket-frames", webSocketFrames},
    {"probe-metadata", probeMetadata},
    {"browser-message", browserMessage},
};

} // namespace orvant::fuzz
