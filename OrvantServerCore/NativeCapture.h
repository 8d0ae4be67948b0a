#pragma once

#include "OrvantServerCore/AccessUnitResult.h"
#include "OrvantServerCore/ProvisionedDisplay.h"
#include "protocol/OVAsyncStream.h"
#include "protocol/SessionOffer.h"

#include <functional>
#include <memory>

namespace orvant {

// What a native stream uses of its capture pipeline: one display captured and encoded at the offer's
// size, its results in a bounded stream that ends once the capture stops.
class NativeCapture {
public:
    virtual ~NativeCapture() = default;

    // Starts capturing and encodes a first frame; throws when the capture cannot start.
    virtual boost::asio::awaitable<void> start() = 0;
    virtual std::shared_ptr<OVAsyncStream<AccessUnitResult>> accessUnits() = 0;
    // Returns at once. Unforced, it is ignored within 1.5 s of the last key frame.
    virtual void requestKeyFrame(bool force) = 0;
    // Stops capture and encoding for good and ends the stream; safe to call again.
    virtual void stopSync() = 0;
};

// Builds the capture of a session's display at the offer; throws when it cannot be built.
using NativeCaptureFactory =
    std::function<std::shared_ptr<NativeCapture>(std::shared_ptr<ProvisionedDisplay>, SessionOffer)>;

} // namespace orvant
