#pragma once

#include "OrvantInput/InputGeometry.h"
#include "platform/input/DockFunctions.h"

#include <mutex>

namespace orvant {

// Shows an auto-hidden dock while the remote pointer is at its edge: within 2 points of the edge it
// switches auto-hide off, more than 85 points away it switches it on again. It only undoes its own
// change, and restores auto-hide at cleanup() and when released. Missing dock functions make every
// operation do nothing (this desktop has no such dock).
class DockAutoRevealManager {
public:
    explicit DockAutoRevealManager(input::DockFunctions functions = input::DockFunctions::load());
    ~DockAutoRevealManager();
    DockAutoRevealManager(const DockAutoRevealManager&) = delete;
    DockAutoRevealManager& operator=(const DockAutoRevealManager&) = delete;

    // The clamped target of an injected pointer event and the bounds of its display.
    void onPointerMove(InputPoint location, const InputRect& bounds);
    void cleanup();

private:
    std::mutex lock_; // serialises every operation, dock calls included
    input::DockFunctions functions_;
    bool isTemporarilyRevealed_ = false;
};

} // namespace orvant
