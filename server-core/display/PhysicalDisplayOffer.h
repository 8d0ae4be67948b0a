#pragma once

#include "protocol/SessionOffer.h"

namespace orvant {

// The offer a native session captures the physical display with: the viewer's width (even, at least 320,
// at most the display's), the display's aspect ratio for the height (even, at least 200), the viewer's
// scale, frame rate, codec and bitrate. The handshake's offer when the result would not be a valid offer.
SessionOffer physicalDisplayOffer(const SessionOffer& offer, int displayPixelWidth, int displayPixelHeight);

} // namespace orvant
