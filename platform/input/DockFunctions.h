#pragma once

#include <cstdint>
#include <functional>

namespace orvant::input {

// The desktop's dock: switch its auto-hide, read it, read the dock's orientation and pinning. An empty
// function is one the desktop does not offer.
struct DockFunctions {
    std::function<void(bool)> setAutoHideEnabled;
    std::function<bool()> getAutoHideEnabled;
    std::function<void(std::int32_t* orientation, std::int32_t* pinning)> getOrientationAndPinning;

    // This desktop has no dock that hides itself: all three are missing.
    static DockFunctions load();
};

} // namespace orvant::input
