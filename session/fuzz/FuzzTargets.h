#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The session folder's fuzz target.

// The host's handshake driven through an in-memory channel. Input: 1 flag byte, then the viewer's control
// stream. With bit 0 of the flags set, the payload of each authentication response is replaced by the
// correct proof for the challenge the host sent, so runs get past the password. Oracle: only a correct
// proof leads on; a completed run sent exactly hello, challenge, welcome, offer and ready, and provisioned
// once; a rejected one sent nothing after the rejection.
void serverHandshake(ByteView input);

inline constexpr Target sessionTargets[] = {
    {"server-handshake", serverHandshake},
};

} // namespace orvant::fuzz
