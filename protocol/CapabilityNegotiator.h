#pragma once

#include "protocol/DisplayCapabilities.h"
#include "protocol/ServerQualityPolicy.h"
#include "protocol/SessionOffer.h"

namespace orvant::CapabilityNegotiator {

// Always H.264 at the viewer's pixel size; frame rate and bitrate the lowest that both sides allow.
// Raises the capabilities' validation error (BinaryCodingError) or CapabilityNegotiationError.
SessionOffer offer(const DisplayCapabilities& capabilities, const ServerQualityPolicy& policy);

} // namespace orvant::CapabilityNegotiator
