#pragma once

#include "platform/x11/X11Connection.h"

#include <memory>

namespace orvant::display {

// The displays role's connection to $DISPLAY, shared by the display list and the virtual monitors.
struct X11DisplayLink {
    std::shared_ptr<x11::X11Connection> connection;
    // RandR 1.5 or newer: monitors can be listed and defined.
    bool hasMonitors = false;
};

// Opened on first use and again once it broke; none while there is no display to connect to.
std::optional<X11DisplayLink> displaysLink();

} // namespace orvant::display
