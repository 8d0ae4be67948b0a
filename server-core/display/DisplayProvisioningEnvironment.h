#pragma once

#include "platform/display/DisplayServer.h"
#include "platform/display/VirtualMonitorHost.h"
#include "platform/runtime/Clock.h"
#include "server-core/power/DisplayWaker.h"

#include <cstdint>
#include <functional>
#include <span>

namespace orvant {

// What the display provisioner works with: the host of virtual monitors, the desktop's displays, the
// display wake, the clock of its waits and the random source of serial numbers (status 1 = filled).
struct DisplayProvisioningEnvironment {
    display::VirtualMonitorHost& monitors;
    display::DisplayServer& displays;
    DisplayWaker& waker;
    runtime::Clock& clock;
    std::function<int(std::span<std::uint8_t>)> fillRandom;

    // The process's own: the monitors and displays of $DISPLAY, the power manager, real time, the system's
    // secure random generator.
    static const DisplayProvisioningEnvironment& system();
};

} // namespace orvant
