#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The identity folder's fuzz targets.

// Input: 1 byte choosing the form, then text. Form 0 checks the text as a session grant; form 1 signs the
// text as a grant payload with the target's key first, so the fuzzer reaches the JSON. A single-use grant
// that passes is refused the second time; a grant of another key never passes.
void sessionGrant(ByteView input);
// Input: 1 byte choosing the form, then text. Form 0 decodes the text as a one-click token; form 1 scrambles
// it as the token's query first. A decoded token with an alphanumeric device ID survives encode and decode.
void connectionToken(ByteView input);
// A typed device ID; whatever parses reads back from its own grouped and plain forms.
void deviceIDText(ByteView input);
// Input: a stored unattended-password text, a 0 byte, a typed password. Matching never fails; a password
// always matches the text stored for it, and a text that is not salt ":" digest matches nothing.
void unattendedHash(ByteView input);

// What relay nodes send a registered host, one message a line (a line starting with "#" is the rest as a
// binary message), each delivered to a host link of a relay client over fake sockets and handled to its
// end. Only valid session IDs are announced, each once while it lasts; texts and binary messages reach
// only an announced session that has not ended; an end is reported once, for an announced session.
void relayMessages(ByteView input);

inline constexpr Target rendezvousTargets[] = {
    {"session-grant", sessionGrant},
    {"connection-token", connectionToken},
    {"device-id", deviceIDText},
    {"unattended-hash", unattendedHash},
    {"relay-messages", relayMessages},
};

} // namespace orvant::fuzz
