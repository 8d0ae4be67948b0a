#pragma once

#include "platform/runtime/Runtime.h"
#include "protocol/DisplayCapabilities.h"
#include "protocol/SessionOffer.h"
#include "server-core/display/DisplayProvisioningEnvironment.h"
#include "server-core/display/ProvisionedDisplay.h"

#include <memory>
#include <stop_token>

namespace orvant {

// Decides which display a session captures: a virtual display made to the viewer's offer, or the
// physical main display when the user chose it or the virtual one cannot be had. Every failure on the
// virtual path ends on the physical display with the failure's text as the reason; none reaches the
// caller. The adapter is called on the main queue; the waits for the display list run on the caller's
// executor and never hold the main queue.
class DisplayProvisioner {
public:
    DisplayProvisioner() = delete;

    static constexpr double defaultPixelsPerInch = 227.0;

    // `shareableTimeoutSeconds`: how long a new virtual display may take to be listed (sessions pass 15).
    // A stop request on `token` ends the virtual path (its display is released) and shortens the physical
    // path's retries.
    static boost::asio::awaitable<std::shared_ptr<ProvisionedDisplay>> provision(
        DisplayCapabilities capabilities, SessionOffer offer, bool allowPhysicalFallback,
        double shareableTimeoutSeconds, std::stop_token token,
        const DisplayProvisioningEnvironment& environment = DisplayProvisioningEnvironment::system());

    // The viewer's pixel density from its physical width; 227 when the width is unknown.
    static double pixelsPerInch(const DisplayCapabilities& capabilities);

private:
    static boost::asio::awaitable<std::shared_ptr<ProvisionedDisplay>> virtualDisplay(
        DisplayCapabilities capabilities, SessionOffer offer, double timeoutSeconds, std::stop_token token,
        const DisplayProvisioningEnvironment& environment);
    static boost::asio::awaitable<std::shared_ptr<ProvisionedDisplay>> physicalFallback(
        std::string reason, std::stop_token token, const DisplayProvisioningEnvironment& environment);
};

} // namespace orvant
