#pragma once

#include <string>

namespace orvant::x11 {

// What this process may do on an X display: inject input (the XTEST extension is there) and read the
// screen (a GetImage of the root window succeeds).
struct DisplayAccess {
    bool canInjectInput = false;
    bool canReadScreen = false;

    friend bool operator==(const DisplayAccess&, const DisplayAccess&) = default;
};

// Asks the display named `displayName` (empty: $DISPLAY) on a connection of its own, closed before it
// returns; a display that cannot be reached allows nothing.
DisplayAccess probeDisplayAccess(const std::string& displayName = {});

} // namespace orvant::x11
