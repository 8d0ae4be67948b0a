#pragma once

#include "protocol/MediaSessionBinding.h"

namespace orvant::MediaSessionCredentials {

// A fresh binding: the 16 bytes of a new random (version 4) UUID and a 32-byte token from the system's
// cryptographic generator. Throws MediaCredentialError when the generator fails.
MediaSessionBinding generate();

} // namespace orvant::MediaSessionCredentials
