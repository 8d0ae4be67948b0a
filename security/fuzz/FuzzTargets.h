#pragma once

#include "protocol/fuzz/FuzzTarget.h"

namespace orvant::fuzz {

// The security folder's fuzz targets.

// Input: 1 byte choosing the form, then: a PEM certificate (2-byte big-endian length) and a DER key, paired
// as the identity is loaded (an identity that comes out must sign what its certificate verifies); a
// PKCS#12 bundle with the password "fuzz" (what it gives must load again); or a PEM file alone.
void identityFiles(ByteView input);
// Strict Base64; whatever decodes must decode the same after re-encoding.
void base64Text(ByteView input);
// The 53-byte verifier record; whatever decodes must encode back to the input.
void verifierRecord(ByteView input);
// A written certificate fingerprint; whatever parses must parse back from its own text.
void certificateFingerprint(ByteView input);
// Browser packets after a completed key agreement. Input: records of [kind][sequence (8)][length][bytes];
// an even kind seals the bytes correctly with that sequence number, an odd one passes them as the packet.
// Oracle: a packet opens exactly when it is authentic and its sequence number rises.
void e2eeClientPackets(ByteView input);

inline constexpr Target securityTargets[] = {
    {"identity-files", identityFiles},
    {"base64", base64Text},
    {"verifier-record", verifierRecord},
    {"certificate-fingerprint", certificateFingerprint},
    {"e2ee-client-packets", e2eeClientPackets},
};

} // namespace orvant::fuzz
