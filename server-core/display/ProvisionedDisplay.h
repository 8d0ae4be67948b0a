#pragma once

#include "platform/display/ShareableDisplay.h"
#include "platform/display/VirtualMonitorHandle.h"
#include "server-core/display/ProvisionedDisplayBackend.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace orvant {

// The display a session captures, handed out by DisplayProvisioner and shared by reference
// (std::shared_ptr). Capture crops to `display()->bounds`, its monitor in the X screen, and input maps
// into it; without a listed display the capture takes the screen from its origin at the pixel size.
class ProvisionedDisplay {
public:
    ProvisionedDisplay(std::optional<display::ShareableDisplay> display, std::uint32_t displayID,
                       ProvisionedDisplayBackend backend, int pixelWidth, int pixelHeight,
                       std::shared_ptr<display::VirtualMonitorHandle> virtualHandle = nullptr)
        : display_(display)
        , displayID_(displayID)
        , backend_(std::move(backend))
        , pixelWidth_(pixelWidth)
        , pixelHeight_(pixelHeight)
        , virtualHandle_(std::move(virtualHandle)) {}

    const std::optional<display::ShareableDisplay>& display() const { return display_; }
    std::uint32_t displayID() const { return displayID_; }
    const ProvisionedDisplayBackend& backend() const { return backend_; }
    int pixelWidth() const { return pixelWidth_; }
    int pixelHeight() const { return pixelHeight_; }

    // Gives a virtual display back (once; later calls and the physical display do nothing). The owner
    // calls it when the session's capture ends; dropping the last reference does the same.
    void close() const {
        if (virtualHandle_) {
            virtualHandle_->release();
        }
    }

private:
    std::optional<display::ShareableDisplay> display_;
    std::uint32_t displayID_;
    ProvisionedDisplayBackend backend_;
    int pixelWidth_;
    int pixelHeight_;
    std::shared_ptr<display::VirtualMonitorHandle> virtualHandle_;
};

} // namespace orvant
